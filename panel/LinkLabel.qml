import QtQuick
import QtQuick.Layouts
import Ryn.Ui

// A plain text button with a symbol before it, as the legal window's link and copy button.
Item {
    id: root

    property string symbol
    property string text
    property color color: Theme.secondaryText

    signal clicked()

    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight

    RowLayout {
        id: line
        spacing: 4

        Glyph {
            name: root.symbol
            size: 11
            color: root.color
        }

        UiText {
            text: root.text
            color: root.color
            font.pixelSize: 11
            font.weight: Font.Medium
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
