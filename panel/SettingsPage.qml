import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Ryn.Panel
import Ryn.Ui

// The settings page, in place of the role's page and the same in every role but two sections: its
// header with the back button (which emits `close`), then one scrolling column of six sections
// whose last rows fade out at the bottom edge; a machine that only controls others has no use for
// the permissions of one that is controlled, nor for what this machine offers a viewer (waking it,
// the display it sends), and is not shown them. Every control acts at once on what it is bound to.
ColumnLayout {
    id: root

    required property PanelCoordinator c

    readonly property PanelSettings settings: InstalledPorts.settings
    readonly property HostOptions host: InstalledPorts.host
    // The page's own displays, read once when it is made.
    readonly property DisplayList displays: DisplayList {}

    signal close()

    spacing: 0

    Component.onCompleted: displays.refresh()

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
        id: body
        implicitHeight: Math.min(560, sections.implicitHeight + 28)
        Layout.fillWidth: true

        Flickable {
            id: scroller
            objectName: "settingsScroller"
            anchors.fill: parent
            contentHeight: sections.implicitHeight + 28
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            // The rows fade out at the edges where the scene graph runs shaders; the software
            // renderer, which has none, cuts them off plainly.
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: OpacityMask {
                maskSource: fade
            }

            ColumnLayout {
                id: sections
                x: 14
                y: 12
                width: scroller.width - 28
                spacing: 14

                SettingsSection {
                    objectName: "appearanceSection"
                    title: L10n.t("settings.section.display")
                    Layout.fillWidth: true

                    SettingRow {
                        icon: "square.grid.2x2"
                        title: L10n.t("settings.detail.label")
                        subtitle: L10n.t("settings.detail.hint")
                        wideControl: true
                        Layout.fillWidth: true

                        SegmentedPicker {
                            objectName: "detailPicker"
                            options: [{ value: PanelSettings.Simple, text: L10n.t("settings.detail.simple") },
                                      { value: PanelSettings.Detailed, text: L10n.t("settings.detail.detailed") }]
                            value: root.settings.detail
                            onPicked: v => root.settings.detail = v
                        }
                    }

                    RowDivider { inset: 49; Layout.fillWidth: true }

                    SettingRow {
                        icon: "globe"
                        title: L10n.t("settings.language.label")
                        subtitle: L10n.t("settings.language.hint")
                        wideControl: true
                        Layout.fillWidth: true

                        SegmentedPicker {
                            objectName: "languagePicker"
                            options: [{ value: PanelSettings.Automatic, text: L10n.t("settings.language.auto") },
                                      { value: PanelSettings.Vietnamese, text: "Tiếng Việt" },
                                      { value: PanelSettings.English, text: "English" }]
                            value: root.settings.language
                            onPicked: v => root.settings.language = v
                        }
                    }
                }

                SettingsSection {
                    objectName: "permissionsSection"
                    title: L10n.t("perm.section")
                    visible: root.c?.mode !== PanelCoordinator.Remote
                    Layout.fillWidth: true

                    PermissionRows {
                        permissions: InstalledPorts.permissions
                        Layout.fillWidth: true
                    }
                }

                SettingsSection {
                    objectName: "dockSection"
                    title: L10n.t("settings.section.dock")
                    Layout.fillWidth: true

                    SettingRow {
                        icon: "dock.rectangle"
                        title: L10n.t("settings.dock.title")
                        subtitle: L10n.t("settings.dock.subtitle")
                        active: root.settings.showInDock
                        Layout.fillWidth: true

                        SettingSwitch {
                            objectName: "dockSwitch"
                            checked: root.settings.showInDock
                            onToggled: on => root.settings.showInDock = on
                        }
                    }

                    RowDivider { inset: 49; Layout.fillWidth: true }

                    SettingRow {
                        icon: "power"
                        title: L10n.t("settings.login.title")
                        subtitle: L10n.t("settings.login.subtitle")
                        active: root.settings.launchAtLogin
                        Layout.fillWidth: true

                        SettingSwitch {
                            objectName: "loginSwitch"
                            checked: root.settings.launchAtLogin
                            onToggled: on => root.settings.launchAtLogin = on
                        }
                    }

                    RowDivider { inset: 49; Layout.fillWidth: true }

                    SettingRow {
                        icon: "keyboard"
                        title: L10n.t("settings.hotkey.title")
                        subtitle: L10n.t("settings.hotkey.subtitle")
                        active: root.settings.hotkey >= 0
                        Layout.fillWidth: true

                        SettingPicker {
                            objectName: "hotkeyPicker"
                            implicitWidth: 112
                            options: [{ value: -1, text: L10n.t("settings.hotkey.none") }].concat(
                                         root.settings.hotkeyLabels.map((label, i) => ({ value: i, text: label })))
                            value: root.settings.hotkey
                            onPicked: v => root.settings.hotkey = v
                        }
                    }
                }

                SettingsSection {
                    objectName: "machineSection"
                    title: L10n.t("settings.section.machine")
                    visible: root.c?.mode !== PanelCoordinator.Remote
                    Layout.fillWidth: true

                    WakeCard {
                        objectName: "wakeCard"
                        power: root.host.power
                        host: root.host
                        Layout.fillWidth: true
                    }

                    RowDivider { inset: 49; Layout.fillWidth: true }

                    DisplayCard {
                        objectName: "displayCard"
                        displays: root.displays
                        Layout.fillWidth: true
                    }
                }

                SettingsSection {
                    objectName: "shortcutsSection"
                    title: L10n.t("settings.section.shortcuts")
                    Layout.fillWidth: true

                    ShortcutsCard {
                        shortcuts: InstalledPorts.shortcuts
                        Layout.fillWidth: true
                    }
                }

                SettingsSection {
                    objectName: "advancedSection"
                    title: L10n.t("settings.section.advanced")
                    Layout.fillWidth: true

                    AdvancedCard {
                        objectName: "advancedCard"
                        c: root.c
                        host: root.host
                        updates: InstalledPorts.updates
                        Layout.fillWidth: true
                    }
                }
            }
        }

        // Opaque down to 94 % of the visible height, then fading out to the bottom edge.
        LinearGradient {
            id: fade
            anchors.fill: parent
            visible: false
            start: Qt.point(0, 0)
            end: Qt.point(0, height)
            gradient: Gradient {
                GradientStop { position: 0.0; color: "black" }
                GradientStop { position: 0.94; color: "black" }
                GradientStop { position: 1.0; color: "transparent" }
            }
        }
    }

    // Where the desktop has no permission prompt, the page explains how access is granted.
    ToolTip {
        id: permissionTip
        objectName: "permissionTip"
        x: 14
        y: 60
        width: root.width - 28
        timeout: 8000
        contentItem: UiText {
            text: permissionTip.text
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }

    Connections {
        target: InstalledPorts.permissions
        function onHintRequested() {
            permissionTip.show(L10n.t("perm.hint"), 8000)
        }
    }
}
