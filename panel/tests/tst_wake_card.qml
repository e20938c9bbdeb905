import QtQuick
import QtTest
import Ryn.Panel
import Ryn.Panel.Testing
import Ryn.Ui
import Ryn.Ui.Testing

Item {
    id: stage
    width: 420
    height: 900

    StrictTestCase {
        name: "WakeCard"
        when: windowShown

        Component {
            id: cardComponent
            WakeCard {
                width: 372
                power: SettingsFixture.power
                host: SettingsFixture.host
            }
        }

        function prepare() {
            PanelFixture.clearDefaults()
            PanelFixture.language = "vi"
            SettingsFixture.reset()
            SettingsFixture.setPower({ enabled: false, intervalMinutes: 5, windowStartHour: 0, windowEndHour: 24,
                                       awakeWindowSeconds: 120, evenOnBattery: false, needsAuthorization: false,
                                       holdingAwake: false, message: "", wakeOnNetworkOn: true,
                                       scheduleAvailable: true, onACPower: true, next: "" })
        }

        function makeCard(expanded) {
            PanelFixture.store("ryndo.expanded.wake", expanded)
            return createTemporaryObject(cardComponent, stage)
        }

        function shown(card, name) {
            const item = findChild(card, name)
            return item !== null && item.visible
        }

        function summaryOf(card) {
            return findChild(card, "wakeHeader").subtitle
        }

        function test_summary_data() {
            const on = { enabled: true }
            return [
                { tag: "off, whatever else", state: { enabled: false, needsAuthorization: true, holdingAwake: true },
                  parts: [["wake.off.summary"]], tint: Theme.orange, icon: "powersleep" },
                { tag: "no wake backend", state: { enabled: true, scheduleAvailable: false, needsAuthorization: true },
                  parts: [["wake.unavailable"]], tint: Theme.orange, icon: "alarm.waves.left.and.right" },
                { tag: "waiting for the grant", state: { enabled: true, needsAuthorization: true, message: "lỗi" },
                  parts: [["wake.needsAuth"]], tint: Theme.green, icon: "alarm.waves.left.and.right" },
                { tag: "held for a session", state: { enabled: true, holdingAwake: true },
                  parts: [["wake.holding"]], tint: Theme.green, icon: "alarm.waves.left.and.right" },
                { tag: "every, next known", state: { enabled: true, intervalMinutes: 10, next: "14:30" },
                  parts: [["wake.every", 10], ["wake.next", "14:30"]], tint: Theme.green, icon: "alarm.waves.left.and.right" },
                { tag: "every, none planned", state: { enabled: true, intervalMinutes: 10 },
                  parts: [["wake.every", 10]], tint: Theme.green, icon: "alarm.waves.left.and.right" },
                { tag: "stored 7 min", state: { enabled: true, intervalMinutes: 7 },
                  parts: [["wake.every", 7]], tint: Theme.green, icon: "alarm.waves.left.and.right" },
                { tag: "paused on battery", state: { enabled: true, onACPower: false },
                  parts: [["wake.pausedBattery"]], tint: Theme.orange, icon: "alarm.waves.left.and.right" },
            ]
        }

        function test_summary(data) {
            SettingsFixture.setPower(data.state)
            const card = makeCard(false)
            const wanted = data.parts.map(p => L10n.format(p[0], p.slice(1))).join("")
            compare(summaryOf(card), wanted)
            const header = findChild(card, "wakeHeader")
            compare(header.icon, data.icon)
            compare(header.tint, data.tint)
            const button = findChild(card, "wakeSwitch")
            compare(button.title, L10n.t(data.state.enabled ? "common.on" : "common.off"))
            compare(button.filled, data.state.enabled)
        }

        function test_switchAndBatteryToggle() {
            SettingsFixture.setPower({ onACPower: false })
            const card = makeCard(true)
            mouseClick(findChild(card, "wakeSwitch"))
            compare(SettingsFixture.power.enabled, true)
            compare(summaryOf(card), L10n.t("wake.pausedBattery"))
            mouseClick(findChild(card, "batterySwitch"))
            compare(SettingsFixture.power.evenOnBattery, true)
            compare(summaryOf(card), L10n.format("wake.every", [5]))
            compare(findChild(card, "batteryRow").icon, "battery.50")
        }

        function test_hours_data() {
            return [
                { tag: "0-24", start: 0, end: 24, key: "wake.hours.allDay" },
                { tag: "7-7", start: 7, end: 7, key: "wake.hours.allDay" },
                { tag: "22-6", start: 22, end: 6, key: "wake.hours.range" },
            ]
        }

        function test_hours(data) {
            SettingsFixture.setPower({ windowStartHour: data.start, windowEndHour: data.end })
            const card = makeCard(true)
            compare(findChild(card, "hoursRow").subtitle, L10n.format(data.key, [data.start, data.end]))
        }

        function test_pickersOffer() {
            const card = makeCard(true)
            const start = findChild(card, "startPicker").options
            const end = findChild(card, "endPicker").options
            compare(start.map(o => o.value), [...Array(24).keys()])
            compare(end.map(o => o.value), [...Array(24).keys()].map(h => h + 1))
            compare(start[0].text, "00:00")
            compare(end[23].text, "24:00")
            compare(findChild(card, "intervalPicker").options.map(o => o.value), [5, 10, 15, 30, 60])
            compare(findChild(card, "awakePicker").options.map(o => o.text),
                    [L10n.format("common.seconds", [60]), L10n.format("common.minutes", [2]), L10n.format("common.minutes", [5])])
        }

        // Values stored by hand outside the lists show as themselves.
        function test_storedValuesOutsideTheLists() {
            SettingsFixture.setPower({ intervalMinutes: 7, windowStartHour: -1, windowEndHour: 30, awakeWindowSeconds: 45 })
            const card = makeCard(true)
            compare(findChild(card, "intervalPicker").displayText, L10n.format("common.minutes", [7]))
            compare(findChild(card, "startPicker").displayText, "-1:00")
            compare(findChild(card, "endPicker").displayText, "30:00")
            compare(findChild(card, "awakePicker").displayText, L10n.format("common.seconds", [45]))
        }

        function test_choosingAnIntervalWritesIt() {
            const card = makeCard(true)
            const picker = findChild(card, "intervalPicker")
            picker.activated(3)
            compare(SettingsFixture.power.intervalMinutes, 30)
        }

        function test_networkRow() {
            let card = makeCard(true)
            verify(!shown(card, "networkItem"), "no interface, no row and no divider")
            SettingsFixture.host.setInterface("192.168.1.20", "aa:bb:cc:dd:ee:ff")
            card = makeCard(true)
            verify(shown(card, "networkItem"))
            compare(findChild(card, "networkRow").subtitle, "192.168.1.20  ·  aa:bb:cc:dd:ee:ff")
        }

        function test_permissionOrError_data() {
            return [
                { tag: "permission hides the error", state: { enabled: true, needsAuthorization: true, message: "lỗi" }, permission: true, error: false },
                { tag: "error alone", state: { enabled: true, message: "Không đặt được lịch" }, permission: false, error: true },
                { tag: "no backend: the message, no permission", state: { enabled: true, scheduleAvailable: false, needsAuthorization: true, message: "Máy này không có đồng hồ đánh thức" }, permission: false, error: true },
                { tag: "neither", state: { enabled: true }, permission: false, error: false },
            ]
        }

        function test_permissionOrError(data) {
            SettingsFixture.setPower(data.state)
            const card = makeCard(true)
            compare(shown(card, "permissionItem"), data.permission)
            compare(shown(card, "errorItem"), data.error)
            if (data.error)
                compare(findChild(card, "errorLine").text, data.state.message)
        }

        function test_grantStartsTheGrant() {
            SettingsFixture.setPower({ enabled: true, needsAuthorization: true })
            const card = makeCard(true)
            mouseClick(findChild(card, "grantButton"))
            verify(SettingsFixture.powerCalls().includes("authorizeScheduling"))
        }

        function test_wompNote() {
            let card = makeCard(true)
            verify(!shown(card, "wompItem"))
            verify(shown(card, "purposeNote"))
            SettingsFixture.setPower({ wakeOnNetworkOn: false })
            verify(shown(card, "wompItem"))
        }

        function test_batteryIsReadWhenShownAndWhileOpen() {
            const card = makeCard(true)
            compare(findChild(card, "batteryRow").subtitle, L10n.t("wake.battery.onAC"))
            SettingsFixture.setPower({ onACPower: false })
            card.readMachine()
            compare(findChild(card, "batteryRow").subtitle, L10n.t("wake.battery.onBattery"))
            const timer = findChild(card, "machineTimer")
            verify(timer.running)
            compare(timer.interval, 10000)
        }
    }
}
