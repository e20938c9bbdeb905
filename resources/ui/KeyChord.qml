import QtQuick
import Ryn.Ui

// A key chord as the Linux desktop writes it, "Ctrl+Alt+←": its keys in the interface's font,
// joined by "+", an arrow key drawn as a symbol of the letters' height, since the fonts' own
// arrows are too small to read beside them.
Row {
    id: root

    property string chord
    property color color: Theme.tertiaryText
    property int pixelSize: 11

    readonly property var arrows: ({ "←": "arrow.left", "↑": "arrow.up", "→": "arrow.right", "↓": "arrow.down" })

    Repeater {
        model: root.chord === "" ? [] : root.chord.split("+")

        Row {
            id: key

            required property string modelData
            required property int index
            readonly property string arrow: root.arrows[modelData] ?? ""

            UiText {
                visible: key.index > 0
                text: "+"
                color: root.color
                font.pixelSize: root.pixelSize
            }

            UiText {
                visible: key.arrow === ""
                text: key.modelData
                color: root.color
                font.pixelSize: root.pixelSize
            }

            Glyph {
                visible: key.arrow !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: key.arrow
                size: root.pixelSize + 3
                color: root.color
            }
        }
    }
}
