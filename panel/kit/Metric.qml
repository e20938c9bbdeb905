import QtQuick
import QtQuick.Layouts
import Ryn.Ui

// One figure with its symbol, in its tint.
RowLayout {
    id: root

    property string icon
    property string value
    property color tint: Theme.secondaryText

    spacing: 4

    Glyph {
        name: root.icon
        size: 10
        color: root.tint
    }

    UiText {
        text: root.value
        color: root.tint
        font.pixelSize: 11
        font.weight: Font.Medium
    }
}
