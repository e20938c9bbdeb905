import QtQuick
import QtQuick.Layouts
import Ryn.Ui

// One row of the picture and more panels: a symbol, a text and, for a chosen option, a check
// mark. An option row is tinted while it is the chosen one; an action row never is.
Item {
    id: row

    property string icon
    property string text
    property bool selected: false
    // The symbol's colour when the row is not the chosen one.
    property color iconTint: Theme.overlaySecondaryText

    signal clicked()

    implicitWidth: layout.implicitWidth + 16
    implicitHeight: Math.max(label.implicitHeight, 18) + 12

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: row.selected ? Qt.rgba(Theme.brandBlue.r, Theme.brandBlue.g, Theme.brandBlue.b, Theme.brandBlue.a * 0.14) : Qt.rgba(Theme.overlayQuaternary.r, Theme.overlayQuaternary.g, Theme.overlayQuaternary.b, Theme.overlayQuaternary.a * 0.4)
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 8

        Glyph {
            name: row.icon
            size: 14
            color: row.selected ? Theme.brandBlue : row.iconTint
            Layout.preferredWidth: 18
        }
        UiText {
            id: label
            objectName: "rowText"
            text: row.text
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: Theme.overlayText
            Layout.fillWidth: true
            Layout.minimumWidth: 10
        }
        Glyph {
            objectName: "checkMark"
            visible: row.selected
            name: "checkmark"
            size: 12
            color: Theme.brandBlue
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.clicked()
    }
}
