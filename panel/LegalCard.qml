import QtQuick
import QtQuick.Layouts
import Ryn.Ui

// One note of the legal window: its symbol on a tinted square beside the title and a body that
// wraps at its natural height and can be selected.
Item {
    id: root

    property string icon
    property string title
    property string body

    implicitWidth: line.implicitWidth + 28
    implicitHeight: line.implicitHeight + 28

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.alpha(Theme.primaryText, 0.05)
        border.color: Theme.alpha(Theme.primaryText, 0.06)
        border.width: 1
    }

    RowLayout {
        id: line
        x: 14
        y: 14
        width: root.width - 28
        spacing: 12

        Rectangle {
            implicitWidth: 30
            implicitHeight: 30
            radius: 9
            color: Theme.alpha(Theme.brandBlue, 0.13)
            Layout.alignment: Qt.AlignTop

            Glyph {
                anchors.centerIn: parent
                name: root.icon
                size: 13
                color: Theme.brandBlue
            }
        }

        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignTop

            UiText {
                text: root.title
                font.pixelSize: 13
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.preferredWidth: 0
            }

            TextEdit {
                text: root.body
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.secondaryText
                selectionColor: Theme.alpha(Theme.brandBlue, 0.3)
                selectedTextColor: Theme.primaryText
                font.family: Theme.fontFamily
                font.pixelSize: 12
                Layout.fillWidth: true
                Layout.preferredWidth: 0
            }
        }
    }
}
