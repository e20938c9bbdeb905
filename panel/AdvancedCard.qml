import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// The advanced options: the pairing server (applied by Done), direct connections on the local
// network, updates, the other machine's cursor, the log and the about row.
ExpandableCard {
    id: root

    required property PanelCoordinator c
    required property HostOptions host
    required property PanelUpdates updates

    // The field's text; it starts from the host in use each time the section comes on screen.
    property string relayHost: ""

    storageKey: "settings.advanced"

    // Whether the other machine's cursor is shown; the viewer reads the same preference.
    StoredFlag {
        id: cursorFlag
        key: "ryndo.hienConTroMayKia"
    }

    Component.onCompleted: relayHost = c.relay.host

    summary: SettingRow {
        objectName: "advancedSummary"
        icon: "wrench.and.screwdriver"
        title: L10n.t("settings.advanced.title")
        subtitle: root.c.relay.host
    }

    detail: ColumnLayout {
        spacing: 0

        SettingRow {
            icon: "server.rack"
            title: L10n.t("settings.relay.title")
            subtitle: L10n.t("settings.relay.subtitle")
            wideControl: true
            Layout.fillWidth: true

            RowLayout {
                spacing: 6

                TextField {
                    id: field
                    objectName: "relayField"
                    text: root.relayHost
                    placeholderText: root.host.defaultRelayHost
                    font.family: Theme.monoFamily
                    font.pixelSize: 11
                    implicitHeight: 24
                    leftPadding: 6
                    rightPadding: 6
                    topPadding: 2
                    bottomPadding: 2
                    Layout.fillWidth: true
                    onTextEdited: root.relayHost = text
                    background: Rectangle {
                        radius: 5
                        color: Theme.white
                        border.color: field.activeFocus ? Theme.brandBlue : Theme.alpha(Theme.primaryText, 0.2)
                    }
                }

                MiniButton {
                    objectName: "relayDone"
                    title: L10n.t("common.done")
                    tint: Theme.secondaryText
                    onClicked: RelayHost.commit(root.c.relay, root.relayHost)
                }
            }
        }

        RowDivider { inset: 49; Layout.fillWidth: true }

        SettingRow {
            icon: "network"
            title: L10n.t("settings.lan.title")
            subtitle: L10n.t("settings.lan.subtitle")
            active: root.host.allowsDirectLAN
            Layout.fillWidth: true

            SettingSwitch {
                objectName: "lanSwitch"
                checked: root.host.allowsDirectLAN
                onToggled: on => root.host.allowsDirectLAN = on
            }
        }

        RowDivider { inset: 49; Layout.fillWidth: true }

        SettingRow {
            objectName: "updatesRow"
            icon: "arrow.down.circle"
            title: L10n.t("settings.update.title")
            subtitle: L10n.format(root.updates.isSupported ? "settings.update.subtitle" : "settings.update.off",
                                  [root.updates.currentVersion])
            Layout.fillWidth: true

            // Nothing at all, not even its room, where the build does not update itself.
            Loader {
                active: root.updates.isSupported
                sourceComponent: MiniButton {
                    objectName: "updateCheck"
                    title: L10n.t("settings.update.check")
                    tint: Theme.secondaryText
                    onClicked: root.updates.checkForUpdates()
                }
            }
        }

        RowDivider { inset: 49; Layout.fillWidth: true }

        SettingRow {
            icon: "cursorarrow"
            title: L10n.t("settings.cursor.title")
            subtitle: L10n.t("settings.cursor.subtitle")
            active: cursorFlag.value
            Layout.fillWidth: true

            SettingSwitch {
                objectName: "cursorSwitch"
                checked: cursorFlag.value
                onToggled: cursorFlag.toggle()
            }
        }

        RowDivider { inset: 49; Layout.fillWidth: true }

        SettingRow {
            icon: "doc.text.magnifyingglass"
            title: L10n.t("settings.log.title")
            subtitle: L10n.t("settings.log.subtitle")
            Layout.fillWidth: true

            MiniButton {
                objectName: "logOpen"
                title: L10n.t("common.open")
                tint: Theme.secondaryText
                onClicked: root.host.openLog()
            }
        }

        // Where the log is, from the press on: while the desktop's program is being looked for,
        // then, when none opened it, in orange.
        UiText {
            objectName: "logPath"
            readonly property string opening: root.host?.openingLog ?? ""
            readonly property string unopened: root.host?.unopenedLog ?? ""
            visible: opening !== "" || unopened !== ""
            text: opening !== "" ? L10n.format("settings.log.opening", [opening])
                                 : L10n.format("settings.log.at", [unopened])
            font.pixelSize: 11
            color: opening !== "" ? Theme.secondaryText : Theme.orange
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 49
            Layout.rightMargin: 12
            Layout.bottomMargin: 6
        }

        RowDivider { inset: 49; Layout.fillWidth: true }

        SettingRow {
            objectName: "aboutRow"
            icon: "info.circle"
            title: L10n.t("settings.about.title")
            subtitle: L10n.format("settings.about.version", [PanelActions.appVersion])
            Layout.fillWidth: true

            MiniButton {
                objectName: "legalButton"
                title: L10n.t("footer.legal")
                tint: Theme.secondaryText
                onClicked: PanelActions.openLegalWindow()
            }
        }
    }
}
