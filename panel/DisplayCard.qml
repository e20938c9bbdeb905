import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// The screens this machine sends when it is controlled: collapsed, the size of the captured
// frame, how many displays it merges and a badge when several make it heavy; expanded, each
// display with its resolutions, mirroring onto the main display, the last error and a rescan.
ExpandableCard {
    id: root

    required property DisplayList displays

    readonly property bool several: displays.count >= 2

    storageKey: "displays"
    defaultExpanded: true

    summary: Row {
        objectName: "displayHeader"
        icon: "rectangle.on.rectangle"
        tint: Theme.brandBlue
        title: L10n.t("display.title")
        subtitle: root.displays.frameWidth + " × " + root.displays.frameHeight + " px"
                  + (root.several ? L10n.format("display.merged", [root.displays.count]) : "")
        monoSubtitle: true

        Rectangle {
            objectName: "heavyBadge"
            visible: root.several && !root.displays.anyMirrored
            implicitWidth: visible ? heavy.implicitWidth + 14 : 0
            implicitHeight: heavy.implicitHeight + 6
            radius: height / 2
            color: Theme.alpha(Theme.orange, 0.15)

            UiText {
                id: heavy
                anchors.centerIn: parent
                text: L10n.t("display.heavy")
                font.pixelSize: 10
                font.weight: Font.Bold
                color: Theme.orange
            }
        }
    }

    detail: ColumnLayout {
        spacing: 0

        Repeater {
            model: root.displays

            ColumnLayout {
                id: display
                required property var displayId
                required property string nameKey
                required property bool isMain
                required property var modes
                required property var currentMode

                objectName: "display-" + displayId
                spacing: 0
                Layout.fillWidth: true

                RowLayout {
                    spacing: 10
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.topMargin: 7
                    Layout.bottomMargin: 7

                    IconBadge {
                        systemName: display.isMain ? "display" : "display.2"
                        color: Theme.secondaryText
                        size: 28
                    }

                    ColumnLayout {
                        spacing: 1
                        Layout.fillWidth: true
                        Layout.minimumWidth: 6

                        UiText {
                            text: L10n.t(display.nameKey)
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }

                        UiText {
                            text: L10n.t(display.isMain ? "display.main" : "display.secondary")
                            font.pixelSize: 10
                            color: Theme.secondaryText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }

                    SettingPicker {
                        objectName: "modePicker"
                        Layout.preferredWidth: 128
                        options: display.modes
                        value: display.currentMode
                        textOf: v => ""
                        onPicked: v => root.displays.chooseMode(display.displayId, v)
                    }
                }

                RowDivider { inset: 12; Layout.fillWidth: true }
            }
        }

        ColumnLayout {
            objectName: "mirrorItem"
            visible: root.several
            spacing: 0
            Layout.fillWidth: true

            Row {
                objectName: "mirrorRow"
                icon: "rectangle.on.rectangle.slash"
                tint: root.displays.anyMirrored ? Theme.green : Theme.orange
                title: L10n.t("display.mirror.title")
                subtitle: L10n.t("display.mirror.subtitle")
                Layout.fillWidth: true

                MiniButton {
                    objectName: "mirrorButton"
                    title: L10n.t(root.displays.anyMirrored ? "common.disable" : "common.enable")
                    tint: root.displays.anyMirrored ? Theme.secondaryText : Theme.orange
                    filled: !root.displays.anyMirrored
                    onClicked: root.displays.setMirror(!root.displays.anyMirrored)
                }
            }

            RowDivider { inset: 12; Layout.fillWidth: true }
        }

        ColumnLayout {
            objectName: "displayErrorItem"
            visible: root.displays.message !== ""
            spacing: 0
            Layout.fillWidth: true

            InfoLine {
                objectName: "displayError"
                icon: "exclamationmark.triangle.fill"
                text: L10n.drawn(root.displays.message)
                color: Theme.red
                Layout.fillWidth: true
            }

            RowDivider { inset: 12; Layout.fillWidth: true }
        }

        Row {
            icon: "arrow.clockwise"
            tint: Theme.brandBlue
            title: L10n.t("display.rescan")
            Layout.fillWidth: true

            MiniButton {
                objectName: "rescanButton"
                title: L10n.t("common.refresh")
                tint: Theme.secondaryText
                onClicked: root.displays.refresh()
            }
        }
    }
}
