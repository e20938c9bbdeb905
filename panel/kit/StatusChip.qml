import QtQuick
import QtQuick.Layouts
import Ryn.Ui

// A short state on a faint capsule of its tint: an optional symbol (no gap is left without one)
// and a text that never wraps.
Rectangle {
    id: root

    property string text
    property string icon
    property color tint: Theme.secondaryText

    implicitWidth: row.implicitWidth + 14
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Theme.alpha(tint, 0.16)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 4

        Glyph {
            visible: root.icon !== ""
            name: root.icon
            size: 9
            color: root.tint
        }

        UiText {
            text: root.text
            color: root.tint
            font.pixelSize: 10
            font.weight: Font.Medium
            maximumLineCount: 1
        }
    }
}
