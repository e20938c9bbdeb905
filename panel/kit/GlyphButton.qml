import QtQuick
import Ryn.Ui

// A round symbol button of the panel in its tint, fainter until hovered; `hint` is its tooltip,
// as given.
CircleButton {
    id: root

    property alias systemName: root.icon

    glyphSize: 11
    fill: Theme.alpha(root.tint, root.hovered ? 0.22 : 0.12)
}
