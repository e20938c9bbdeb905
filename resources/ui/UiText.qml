import QtQuick
import Ryn.Ui

// Text in the interface's font and primary colour; sizes are in pixels, as the designs give them
// in points.
Text {
    color: Theme.primaryText
    font.family: Theme.fontFamily
    font.pixelSize: 13
}
