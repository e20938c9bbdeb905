import QtQuick
import QtQuick.Controls
import Ryn.Ui

// A button of the footer bar: a grey symbol in a faint circle, its text shown only as tooltip.
Item {
    id: root

    property string symbol
    property string hint

    signal clicked()

    implicitWidth: 28
    implicitHeight: 28

    ToolTip.visible: hover.hovered && hint !== ""
    ToolTip.text: hint
    ToolTip.delay: 600

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.alpha(Theme.secondaryText, 0.15)
    }

    Glyph {
        anchors.centerIn: parent
        name: root.symbol
        size: 12
        color: Theme.secondaryText
    }

    HoverHandler {
        id: hover
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
