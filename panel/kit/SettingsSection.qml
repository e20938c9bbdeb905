import QtQuick
import QtQuick.Layouts
import Ryn.Ui

// A titled group of the settings: its label, then a card without padding holding the rows.
ColumnLayout {
    id: root

    property string title
    default property alias content: card.content

    spacing: 6

    SectionLabel {
        text: root.title
        Layout.leftMargin: 4
    }

    Card {
        id: card
        padding: 0
        border: Theme.alpha(Theme.primaryText, 0.07)
        Layout.fillWidth: true
    }
}
