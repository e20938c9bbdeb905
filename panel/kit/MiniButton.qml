import QtQuick
import Ryn.Ui

// A small capsule button with a title: filled with its tint and white text, or a faint tint
// with tinted text.
Rectangle {
    id: root

    property string title
    property color tint: Theme.brandBlue
    property bool filled: false

    signal clicked()

    implicitWidth: label.implicitWidth + 22
    implicitHeight: label.implicitHeight + 8
    radius: height / 2
    color: filled ? tint : Theme.alpha(tint, 0.15)

    UiText {
        id: label
        anchors.centerIn: parent
        text: root.title
        color: root.filled ? Theme.white : root.tint
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
