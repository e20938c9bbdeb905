import QtQuick
import Ryn.Ui

// A symbol in a colour on a rounded square of the same colour, faint; every measure follows
// `size` (corners 30 %, symbol 48 %).
Item {
    id: root

    property string systemName
    property color color: Theme.brandBlue
    property real size: 28

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: root.size * 0.3
        color: Theme.alpha(root.color, 0.15)
    }

    Glyph {
        anchors.centerIn: parent
        name: root.systemName
        size: root.size * 0.48
        color: root.color
    }
}
