import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// The settings page, in place of the role's page: its header with the back button (which emits
// `close`) and the page title. The sections come with the settings page.
ColumnLayout {
    id: root

    required property PanelCoordinator c

    signal close()

    spacing: 0

    Item {
        implicitHeight: header.implicitHeight + 23
        Layout.fillWidth: true

        BrandFill {
            anchors.fill: parent
            opacity: 0.1
        }

        Divider {
            anchors.bottom: parent.bottom
            width: parent.width
        }

        RowLayout {
            id: header
            x: 14
            y: 12
            width: parent.width - 28
            spacing: 10

            Item {
                objectName: "settingsBack"
                implicitWidth: 26
                implicitHeight: 26

                ToolTip.visible: backHover.hovered
                ToolTip.text: L10n.t("common.back")
                ToolTip.delay: 600

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Theme.alpha(Theme.secondaryText, 0.14)
                }

                Glyph {
                    anchors.centerIn: parent
                    name: "chevron.left"
                    size: 12
                    color: Theme.secondaryText
                }

                HoverHandler {
                    id: backHover
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: root.close()
                }
            }

            UiText {
                objectName: "settingsTitle"
                text: L10n.t("settings.title")
                font.pixelSize: 15
                font.weight: Font.Bold
                Layout.fillWidth: true
            }
        }
    }

    Item {
        implicitHeight: 28
        Layout.fillWidth: true
    }
}
