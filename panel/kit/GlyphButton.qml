import QtQuick
import QtQuick.Controls
import Ryn.Ui

// A round symbol button in its tint, fainter until hovered; `hint` is its tooltip, as given.
Item {
    id: root

    property string systemName
    property color tint: Theme.secondaryText
    property string hint
    readonly property bool hovering: hover.hovered

    signal clicked()

    implicitWidth: 24
    implicitHeight: 24

    ToolTip.visible: hovering && hint !== ""
    ToolTip.text: hint
    ToolTip.delay: 600

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.alpha(root.tint, root.hovering ? 0.22 : 0.12)
    }

    Glyph {
        anchors.centerIn: parent
        name: root.systemName
        size: 11
        color: root.tint
    }

    HoverHandler {
        id: hover
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
