import QtQuick
import Ryn.Ui

// One icon of the symbol table, drawn from the icon font; a name the table lacks draws an empty
// box of the same size.
Item {
    id: root

    property string name
    property real size: 16
    property color color: Theme.primaryText

    readonly property string glyphText: root.name === "" ? "" : Symbols.glyph(root.name)

    implicitWidth: size
    implicitHeight: size

    Text {
        anchors.centerIn: parent
        visible: root.glyphText !== ""
        text: root.glyphText
        color: root.color
        font.family: Theme.iconFamily
        font.pixelSize: root.size
    }

    Rectangle {
        anchors.fill: parent
        visible: root.glyphText === ""
        color: "transparent"
        border.color: root.color
        border.width: 1
    }
}
