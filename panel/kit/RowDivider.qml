import QtQuick
import Ryn.Ui

// A hairline between rows, starting `inset` from the leading edge.
Item {
    id: root

    property real inset: 0

    implicitHeight: 1

    Rectangle {
        x: root.inset
        width: Math.max(0, root.width - root.inset)
        height: 1
        color: Theme.alpha(Theme.separator, 0.5)
    }
}
