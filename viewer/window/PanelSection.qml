import QtQuick
import Ryn.Ui

// A titled group of rows in the picture panel: the title in small capitals over its rows.
Column {
    id: section

    property string title
    default property alias rows: rowsColumn.data

    spacing: 4

    UiText {
        width: section.width
        text: section.title.toUpperCase()
        elide: Text.ElideRight
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: Theme.overlayTertiaryText
    }
    Column {
        id: rowsColumn
        width: section.width
        spacing: 4
    }
}
