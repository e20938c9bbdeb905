import QtQuick
import Ryn.Ui

// The title above a group: always in capitals, small, faint and spaced.
Item {
    id: root

    property string text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    UiText {
        id: label
        text: root.text.toUpperCase()
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        color: Theme.tertiaryText
    }
}
