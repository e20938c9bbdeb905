import QtQuick
import Ryn.Ui

// The standard hairline across a view, at the given opacity.
Rectangle {
    property real strength: 0.6

    implicitHeight: 1
    color: Theme.alpha(Theme.separator, strength)
}
