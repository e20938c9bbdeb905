import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// Scheduled wake-ups of this machine: collapsed, what they do now and the on/off button;
// expanded, how often, in which hours, how long the machine stays up, whether on battery, the
// address others wake it by, the one-time permission or the last error, and three notes. Every
// value is the power manager's, and every control writes it.
ExpandableCard {
    id: root

    required property QtObject power
    required property HostOptions host

    // Mains power and the network interface, read when the card is made and every 10 s while
    // it is open.
    property bool onACPower: true
    property var networkInterface: ({})
    readonly property bool hasInterface: networkInterface.ip !== undefined

    // In force: switched on, on mains power or allowed on battery, and a machine that can be
    // woken at a set time at all.
    readonly property bool scheduleActive: {
        // The operation answers from these.
        void [power.enabled, power.evenOnBattery, root.onACPower]
        return power.isScheduleActive() && power.scheduleAvailable
    }
    readonly property string nextWakeText: {
        void power.scheduledWakes
        return power.nextWakeText()
    }
    readonly property bool wholeDay: {
        void [power.windowStartHour, power.windowEndHour]
        return power.windowIsWholeDay()
    }
    readonly property bool showsPermission: power.needsAuthorization && power.scheduleAvailable

    storageKey: "wake"

    function readMachine() {
        onACPower = power.isOnACPower()
        networkInterface = host.primaryInterface()
    }

    function hour(value) {
        return (value >= 0 && value < 10 ? "0" : "") + value + ":00"
    }

    function minutes(value) {
        return L10n.format("common.minutes", [value])
    }

    function duration(seconds) {
        return seconds % 60 === 0 && seconds >= 120 ? minutes(seconds / 60) : L10n.format("common.seconds", [seconds])
    }

    function range(from, to) {
        const list = []
        for (let h = from; h <= to; ++h)
            list.push({ value: h, text: hour(h) })
        return list
    }

    Component.onCompleted: readMachine()

    Timer {
        objectName: "machineTimer"
        interval: 10000
        repeat: true
        running: root.expanded && root.visible
        onTriggered: root.readMachine()
    }

    summary: Row {
        objectName: "wakeHeader"
        icon: root.power.enabled ? "alarm.waves.left.and.right" : "powersleep"
        tint: root.scheduleActive ? Theme.green : Theme.orange
        title: L10n.t("wake.title")
        subtitle: WakeSummary.parts({
            enabled: root.power.enabled,
            available: root.power.scheduleAvailable,
            needsAuthorization: root.power.needsAuthorization,
            scheduleActive: root.scheduleActive,
            holdingAwake: root.power.holdingAwake,
            intervalMinutes: root.power.intervalMinutes,
            nextWakeText: root.nextWakeText
        }).map(part => L10n.format(part.key, part.arguments)).join("")

        MiniButton {
            objectName: "wakeSwitch"
            title: L10n.t(root.power.enabled ? "common.on" : "common.off")
            tint: root.power.enabled ? Theme.green : Theme.secondaryText
            filled: root.power.enabled
            onClicked: root.power.enabled = !root.power.enabled
        }
    }

    detail: ColumnLayout {
        spacing: 0

        Row {
            icon: "clock.arrow.circlepath"
            tint: Theme.brandBlue
            title: L10n.t("wake.interval.title")
            subtitle: L10n.t("wake.interval.subtitle")
            Layout.fillWidth: true

            SettingPicker {
                objectName: "intervalPicker"
                implicitWidth: 96
                options: [5, 10, 15, 30, 60].map(n => ({ value: n, text: root.minutes(n) }))
                value: root.power.intervalMinutes
                textOf: root.minutes
                onPicked: v => root.power.intervalMinutes = v
            }
        }

        RowDivider { inset: 12; Layout.fillWidth: true }

        Row {
            objectName: "hoursRow"
            icon: "clock.badge.checkmark"
            tint: Theme.purple
            title: L10n.t("wake.hours.title")
            subtitle: root.wholeDay ? L10n.t("wake.hours.allDay")
                                    : L10n.format("wake.hours.range", [root.power.windowStartHour, root.power.windowEndHour])
            Layout.fillWidth: true

            RowLayout {
                spacing: 4

                SettingPicker {
                    objectName: "startPicker"
                    Layout.preferredWidth: 74
                    options: root.range(0, 23)
                    value: root.power.windowStartHour
                    textOf: root.hour
                    onPicked: v => root.power.windowStartHour = v
                }

                UiText {
                    text: "→"
                    font.pixelSize: 10
                    color: Theme.secondaryText
                }

                SettingPicker {
                    objectName: "endPicker"
                    Layout.preferredWidth: 74
                    options: root.range(1, 24)
                    value: root.power.windowEndHour
                    textOf: root.hour
                    onPicked: v => root.power.windowEndHour = v
                }
            }
        }

        RowDivider { inset: 12; Layout.fillWidth: true }

        Row {
            icon: "hourglass"
            tint: Theme.cyan
            title: L10n.t("wake.window.title")
            subtitle: L10n.t("wake.window.subtitle")
            Layout.fillWidth: true

            SettingPicker {
                objectName: "awakePicker"
                implicitWidth: 96
                options: [60, 120, 300].map(s => ({ value: s, text: root.duration(s) }))
                value: root.power.awakeWindowSeconds
                textOf: root.duration
                onPicked: v => root.power.awakeWindowSeconds = v
            }
        }

        RowDivider { inset: 12; Layout.fillWidth: true }

        Row {
            objectName: "batteryRow"
            icon: root.onACPower ? "powerplug.fill" : "battery.50"
            tint: root.onACPower ? Theme.green : Theme.orange
            title: L10n.t("wake.battery.title")
            subtitle: L10n.t(root.onACPower ? "wake.battery.onAC" : "wake.battery.onBattery")
            Layout.fillWidth: true

            SettingSwitch {
                objectName: "batterySwitch"
                checked: root.power.evenOnBattery
                onToggled: on => root.power.evenOnBattery = on
            }
        }

        RowDivider { inset: 12; Layout.fillWidth: true }

        ColumnLayout {
            objectName: "networkItem"
            visible: root.hasInterface
            spacing: 0
            Layout.fillWidth: true

            Row {
                objectName: "networkRow"
                icon: "bolt.horizontal"
                tint: Theme.purple
                title: L10n.t("wake.lan.title")
                subtitle: root.hasInterface ? root.networkInterface.ip + "  ·  " + root.networkInterface.mac : ""
                monoSubtitle: true
                Layout.fillWidth: true
            }

            RowDivider { inset: 12; Layout.fillWidth: true }
        }

        ColumnLayout {
            objectName: "permissionItem"
            visible: root.showsPermission
            spacing: 0
            Layout.fillWidth: true

            Row {
                icon: "lock.shield"
                tint: Theme.orange
                title: L10n.t("wake.auth.title")
                subtitle: L10n.t("wake.auth.subtitle")
                Layout.fillWidth: true

                MiniButton {
                    objectName: "grantButton"
                    title: L10n.t("wake.auth.button")
                    tint: Theme.brandBlue
                    filled: true
                    onClicked: root.power.authorizeScheduling()
                }
            }

            RowDivider { inset: 12; Layout.fillWidth: true }
        }

        ColumnLayout {
            objectName: "errorItem"
            visible: !root.showsPermission && root.power.message !== ""
            spacing: 0
            Layout.fillWidth: true

            InfoLine {
                objectName: "errorLine"
                icon: "exclamationmark.triangle.fill"
                text: root.power.message
                color: Theme.red
                Layout.fillWidth: true
            }

            RowDivider { inset: 12; Layout.fillWidth: true }
        }

        ColumnLayout {
            objectName: "wompItem"
            visible: !root.power.wakeOnNetworkOn
            spacing: 0
            Layout.fillWidth: true

            InfoLine {
                icon: "exclamationmark.triangle.fill"
                text: L10n.t("wake.womp.off")
                color: Theme.orange
                Layout.fillWidth: true
            }

            RowDivider { inset: 12; Layout.fillWidth: true }
        }

        InfoLine {
            icon: "moon.zzz.fill"
            text: L10n.t("wake.dungTat")
            color: Theme.orange
            Layout.fillWidth: true
        }

        RowDivider { inset: 12; Layout.fillWidth: true }

        InfoLine {
            objectName: "purposeNote"
            icon: "info.circle"
            text: L10n.t("wake.info")
            color: Theme.secondaryText
            Layout.fillWidth: true
        }
    }
}
