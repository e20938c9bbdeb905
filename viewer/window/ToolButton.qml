import QtQuick
import Ryn.Ui

// One round button of a remote-screen window's bar, on the translucent material; its symbol in
// the material's text colour unless the caller tints it.
CircleButton {
    tint: Theme.overlayText
    glyphSize: 15
    fill: Theme.overlayFill
    stroke: Theme.overlayStroke

    implicitWidth: 26
    implicitHeight: 26
}
