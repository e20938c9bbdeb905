import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// The catalogue of shortcuts the controlling side offers: collapsed, how many are shown;
// expanded, each group with a switch per shortcut and its chord, or that the host cannot carry it
// out, and a button that shows them all again.
ExpandableCard {
    id: root

    required property ShortcutCatalog shortcuts

    storageKey: "settings.shortcuts"

    summary: SettingRow {
        objectName: "shortcutsSummary"
        icon: "keyboard"
        title: L10n.t("settings.shortcuts.title")
        subtitle: L10n.format("settings.shortcuts.count", [root.shortcuts.shownCount, root.shortcuts.totalCount])
    }

    detail: ColumnLayout {
        spacing: 0

        Repeater {
            model: root.shortcuts.groups

            ColumnLayout {
                id: group
                required property var modelData
                spacing: 0
                Layout.fillWidth: true

                SectionLabel {
                    text: L10n.t(group.modelData.titleKey)
                    Layout.leftMargin: 12
                    Layout.topMargin: 8
                    Layout.bottomMargin: 3
                }

                Repeater {
                    model: group.modelData.items

                    RowLayout {
                        id: item
                        required property var modelData
                        readonly property bool shown: !root.shortcuts.disabled.includes(modelData.nameKey)

                        objectName: "shortcut-" + modelData.nameKey
                        spacing: 10
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.topMargin: 3
                        Layout.bottomMargin: 3

                        UiText {
                            objectName: "shortcutName"
                            text: L10n.t(item.modelData.nameKey)
                            font.pixelSize: 12
                            color: item.shown ? Theme.primaryText : Theme.secondaryText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            Layout.minimumWidth: 6
                        }

                        KeyChord {
                            visible: item.modelData.available
                            chord: item.modelData.combo
                            pixelSize: 11
                            color: Theme.secondaryText
                        }

                        UiText {
                            objectName: "shortcutUnavailable"
                            visible: !item.modelData.available
                            text: L10n.t("sc.unavailable")
                            font.pixelSize: 11
                            color: Theme.secondaryText
                        }

                        SettingSwitch {
                            objectName: "shortcutSwitch"
                            implicitWidth: 26
                            implicitHeight: 15
                            checked: item.shown
                            onToggled: on => root.shortcuts.setEnabled(item.modelData.nameKey, on)
                        }
                    }
                }
            }
        }

        RowDivider { inset: 12; Layout.fillWidth: true; Layout.topMargin: 6 }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.topMargin: 9
            Layout.bottomMargin: 9

            UiText {
                text: L10n.t("settings.shortcuts.hint")
                font.pixelSize: 11
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            MiniButton {
                objectName: "shortcutsReset"
                title: L10n.t("settings.shortcuts.reset")
                tint: Theme.secondaryText
                onClicked: root.shortcuts.reset()
            }
        }
    }
}
