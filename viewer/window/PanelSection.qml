import QtQuick
import Ryn.Ui

// A titled group of rows in the picture panel: the title in small capitals over its rows.
Column {
    id: section

    property string title
    default property alias rows: rowsColumn.data

    spacing: 4

    SectionLabel {
        width: section.width
        text: section.title
        color: Theme.overlayTertiaryText
        letterSpacing: 0
    }
    Column {
        id: rowsColumn
        width: section.width
        spacing: 4
    }
}
