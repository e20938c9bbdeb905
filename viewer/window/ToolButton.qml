import QtQuick
import QtQuick.Controls
import Ryn.Ui

// One round button of a remote-screen window's bar: a symbol on the translucent material, its
// hint on hover. The circle is what takes clicks.
Item {
    id: button

    property string icon
    // The symbol's colour; unset, the material's text colour.
    property color tint: Theme.overlayText
    property string hint
    readonly property bool hovered: area.containsMouse

    signal clicked()
    signal entered()

    implicitWidth: 26
    implicitHeight: 26

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.overlayFill
        border.color: Theme.overlayStroke
        border.width: 1
    }

    Glyph {
        anchors.centerIn: parent
        name: button.icon
        size: 15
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
