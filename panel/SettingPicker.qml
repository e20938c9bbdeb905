import QtQuick
import QtQuick.Controls.Basic
import Ryn.Ui

// A small drop-down choice: `options` are objects with value and text. The picker shows the
// option of the bound `value`, or, for a value it does not offer, `textOf(value)`, so that a
// stored value outside the list reads as itself. Choosing asks for it through `picked`.
ComboBox {
    id: root

    property var options: []
    property var value
    // The text of a value that no option holds.
    property var textOf: v => String(v)

    signal picked(var value)

    readonly property int valueIndex: options.findIndex(o => o.value === value)

    implicitHeight: 24
    font.family: Theme.fontFamily
    font.pixelSize: 11
    model: options
    textRole: "text"
    valueRole: "value"
    currentIndex: valueIndex
    displayText: valueIndex >= 0 ? options[valueIndex].text : textOf(value)
    onActivated: index => root.picked(root.options[index].value)

    contentItem: UiText {
        leftPadding: 8
        rightPadding: root.indicator.width + 4
        text: root.displayText
        font: root.font
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Glyph {
        x: root.width - width - 6
        y: (root.height - height) / 2
        name: "chevron.down"
        size: 12
        color: Theme.secondaryText
    }

    background: Rectangle {
        radius: 6
        color: Theme.white
        border.color: Theme.alpha(Theme.primaryText, 0.15)
    }

    delegate: ItemDelegate {
        required property var modelData
        required property int index
        width: root.width
        height: 24
        // The style's padding of 12 above and below would leave the text no height in a row of
        // 24, and an elided text with no room shows nothing.
        verticalPadding: 0
        horizontalPadding: 8
        highlighted: root.highlightedIndex === index
        contentItem: UiText {
            objectName: "optionText"
            text: modelData.text
            font: root.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }
}
