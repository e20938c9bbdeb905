import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// The top of the host and remote panels: the mark, the product name over a subtitle, and the
// pairing link's pill, on a faint brand gradient with a hairline below.
Item {
    id: root

    property string subtitle
    property QtObject relay

    implicitWidth: line.implicitWidth + 28
    implicitHeight: line.implicitHeight + 23

    BrandFill {
        anchors.fill: parent
        opacity: 0.1
    }

    Divider {
        anchors.bottom: parent.bottom
        width: parent.width
    }

    RowLayout {
        id: line
        x: 14
        y: 12
        width: root.width - 28
        spacing: 10

        BrandMark {
            size: 28
        }

        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.minimumWidth: 0

            UiText {
                text: "Ryn"
                font.pixelSize: 15
                font.weight: Font.Bold
            }

            UiText {
                objectName: "headerSubtitle"
                text: root.subtitle
                color: Theme.secondaryText
                font.pixelSize: 11
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }

        Item {
            Layout.minimumWidth: 8
            Layout.preferredWidth: 8
        }

        ConnectionPill {
            objectName: "connectionPill"
            relay: root.relay
        }
    }
}
