import QtQuick
import QtQuick.Layouts
import Ryn.Ui

// A choice of a few options side by side, the chosen one raised; `options` are objects with
// value and text. A click asks for that option through `picked`; the picker shows whatever
// `value` is bound to.
Rectangle {
    id: root

    property var options: []
    property var value

    signal picked(var value)

    implicitHeight: 24
    implicitWidth: segments.implicitWidth + 4
    radius: 7
    color: Theme.alpha(Theme.primaryText, 0.07)

    RowLayout {
        id: segments
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2

        Repeater {
            model: root.options

            Rectangle {
                id: segment
                required property var modelData
                readonly property bool chosen: modelData.value === root.value

                objectName: "segment-" + modelData.value
                implicitWidth: label.implicitWidth + 16
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 5
                color: chosen ? Theme.white : "transparent"
                border.color: chosen ? Theme.alpha(Theme.primaryText, 0.1) : "transparent"

                UiText {
                    id: label
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 6)
                    text: segment.modelData.text
                    font.pixelSize: 11
                    font.weight: segment.chosen ? Font.DemiBold : Font.Normal
                    elide: Text.ElideRight
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: root.picked(segment.modelData.value)
                }
            }
        }
    }
}
