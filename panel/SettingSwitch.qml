import QtQuick
import Ryn.Ui

// A small on/off switch: a capsule, green while on, with a round knob. A click asks for the
// other state through `toggled`; the switch shows whatever `checked` is bound to.
Item {
    id: root

    property bool checked: false

    signal toggled(bool on)

    implicitWidth: 32
    implicitHeight: 18

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.checked ? Theme.green : Theme.alpha(Theme.primaryText, 0.15)

        Behavior on color {
            ColorAnimation {
                duration: 120
            }
        }
    }

    Rectangle {
        width: root.height - 4
        height: width
        radius: width / 2
        y: 2
        x: root.checked ? root.width - width - 2 : 2
        color: Theme.white
        border.color: Theme.alpha(Theme.primaryText, 0.12)

        Behavior on x {
            NumberAnimation {
                duration: 120
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.toggled(!root.checked)
    }
}
