import QtQuick
import Ryn.Ui

// Text in the interface's font and primary colour; sizes are in pixels, as the designs give them
// in points. Plain text: much of what the windows show comes from outside (IDs, machine and
// application names, a peer's reasons), and markup in it must be shown as it stands, never read
// (rich text fetches images, which makes a name a web beacon). A text that needs markup says so.
Text {
    color: Theme.primaryText
    font.family: Theme.fontFamily
    font.pixelSize: 13
    textFormat: Text.PlainText
}
