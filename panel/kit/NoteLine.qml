import QtQuick
import Ryn.Ui

// The line that Hint and InfoLine share: a small symbol beside a text that wraps to the width it
// is given, at the height it needs.
Item {
    id: root

    property string icon
    property string text
    property color color: Theme.secondaryText
    property real horizontalPadding: 0
    property real verticalPadding: 0

    implicitWidth: symbol.width + 7 + label.implicitWidth + 2 * horizontalPadding
    implicitHeight: Math.max(symbol.height + 1, label.height) + 2 * verticalPadding

    Glyph {
        id: symbol
        x: root.horizontalPadding
        y: root.verticalPadding + 1
        name: root.icon
        size: 10
        color: root.color
    }

    UiText {
        id: label
        anchors.left: symbol.right
        anchors.leftMargin: 7
        anchors.right: parent.right
        anchors.rightMargin: root.horizontalPadding
        y: root.verticalPadding
        text: root.text
        color: root.color
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
}
