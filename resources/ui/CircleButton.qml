import QtQuick
import QtQuick.Controls
import Ryn.Ui

// A round symbol button: the circle is what takes clicks, its hint shows on hover. Each window
// gives it its look, the fill (which may follow `hovered`), a ring or none, and the sizes.
Item {
    id: button

    property string icon
    property color tint: Theme.secondaryText
    property string hint
    property real glyphSize: 11
    property color fill: "transparent"
    // Transparent, no ring: a ring of no colour would still keep the fill a pixel in.
    property color stroke: "transparent"
    readonly property bool hovered: area.containsMouse

    signal clicked()
    signal entered()

    implicitWidth: 24
    implicitHeight: 24

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.fill
        border.color: button.stroke
        border.width: button.stroke.a > 0 ? 1 : 0
    }

    Glyph {
        anchors.centerIn: parent
        name: button.icon
        size: button.glyphSize
        color: button.tint
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        containmentMask: QtObject {
            function contains(point: point): bool {
                const dx = point.x - button.width / 2
                const dy = point.y - button.height / 2
                return dx * dx + dy * dy <= button.width * button.width / 4
            }
        }
        onClicked: button.clicked()
        onEntered: button.entered()
    }

    ToolTip.visible: button.hovered && button.hint !== ""
    ToolTip.delay: 600
    ToolTip.text: button.hint
}
