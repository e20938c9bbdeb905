import QtQuick
import Ryn.Ui

// The title above a group: always in capitals, small and faint. Each window gives its own faint
// colour and spacing, the panel's on its light card, a remote-screen window's on the overlay.
Item {
    id: root

    property string text
    property color color: Theme.tertiaryText
    property real letterSpacing: 0.6

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    UiText {
        id: label
        width: root.width
        text: root.text.toUpperCase()
        elide: Text.ElideRight
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: root.letterSpacing
        color: root.color
    }
}
