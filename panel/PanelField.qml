import QtQuick
import QtQuick.Controls
import Ryn.Ui

// A small text field of the panel with a rounded border; Return in it does nothing.
TextField {
    id: root

    font.family: Theme.fontFamily
    font.pixelSize: 12
    color: Theme.primaryText
    placeholderTextColor: Theme.tertiaryText
    leftPadding: 7
    rightPadding: 7
    topPadding: 4
    bottomPadding: 4

    background: Rectangle {
        implicitHeight: 24
        radius: 6
        color: Theme.white
        border.width: 1
        border.color: root.activeFocus ? Theme.alpha(Theme.brandBlue, 0.6) : Theme.alpha(Theme.primaryText, 0.15)
    }
}
