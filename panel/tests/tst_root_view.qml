import QtQuick
import QtTest
import Ryn.Panel
import Ryn.Panel.Testing
import Ryn.Ui
import Ryn.Ui.Testing

// Items under test are made on the stage: the test case itself is never visible.
Item {
    id: stage
    width: 420
    height: 700

    StrictTestCase {
        id: testCase
        name: "RootView"
        when: windowShown

        Component {
            id: coordinatorComponent
            FakePanelCoordinator {}
        }

        Component {
            id: rootComponent
            RootView {}
        }

        Component {
            id: windowComponent
            Window {
                id: shownWindow
                required property PanelCoordinator coordinator
                width: 400
                height: 500
                RootView {
                    coordinator: shownWindow.coordinator
                }
            }
        }

        property FakePanelCoordinator fake

        function prepare() {
            PanelFixture.language = "vi"
            SettingsFixture.reset()
            // Kept until the end, as the program keeps its coordinator for as long as any view.
            fake = coordinatorComponent.createObject(stage)
        }

        function makeRoot(mode, showSettings) {
            fake.presetMode(mode)
            const root = createTemporaryObject(rootComponent, stage, { coordinator: fake, showSettings: showSettings })
            fake.clearCalls()
            return root
        }

        function shown(root, name) {
            const item = findChild(root.page, name)
            return item !== null && item.visible
        }

        function pageOf(root) {
            return root.page ? root.page.objectName : ""
        }

        // Colours as drawn: a text keeps 8 bits a channel.
        function sameColour(drawn, wanted) {
            return Qt.color(drawn).toString() === Qt.color(wanted).toString()
        }

        // The settings flag first, then the role; only the host and remote panels have the header and
        // the footer, with its settings button.
        function test_pageByFlagAndRole_data() {
            return [
                { tag: "unset", settings: false, mode: PanelCoordinator.Unset, page: "modePicker", frame: false, settingsButton: false },
                { tag: "client", settings: false, mode: PanelCoordinator.Client, page: "clientPage", frame: true, settingsButton: true },
                { tag: "remote", settings: false, mode: PanelCoordinator.Remote, page: "remotePage", frame: true, settingsButton: true },
                { tag: "settings, unset", settings: true, mode: PanelCoordinator.Unset, page: "settingsPage", frame: false, settingsButton: false },
                { tag: "settings, client", settings: true, mode: PanelCoordinator.Client, page: "settingsPage", frame: false, settingsButton: false },
                { tag: "settings, remote", settings: true, mode: PanelCoordinator.Remote, page: "settingsPage", frame: false, settingsButton: false },
            ]
        }

        function test_pageByFlagAndRole(data) {
            const root = makeRoot(data.mode, data.settings)
            compare(pageOf(root), data.page)
            compare(shown(root, "brandHeader"), data.frame)
            compare(shown(root, "footerBar"), data.frame)
            compare(shown(root, "footerSettings"), data.settingsButton)
            compare(shown(root, "footerQuit"), data.frame)
            compare(shown(root, "footerLegal"), data.frame)
            compare(root.width, 400)
            verify(root.height > 0)
            compare(root.height, root.page.implicitHeight, "the height follows the page")
        }

        // The scaffold reads the pairing link, which makes it.
        function test_headerMakesThePairingLink() {
            const root = makeRoot(PanelCoordinator.Unset, false)
            verify(!fake.relayMade)
            fake.presetMode(PanelCoordinator.Remote)
            verify(fake.relayMade)
            verify(fake.calls.indexOf("relay") >= 0)
        }

        function test_settingsStayWhenTheRoleChanges() {
            const root = makeRoot(PanelCoordinator.Client, false)
            mouseClick(findChild(root.page, "footerSettings"))
            compare(pageOf(root), "settingsPage")
            fake.presetMode(PanelCoordinator.Remote)
            compare(pageOf(root), "settingsPage")
            mouseClick(findChild(root.page, "settingsBack"))
            compare(pageOf(root), "remotePage")
        }

        // Each time the window holding the root comes on screen, the start-up is asked for, unforced.
        function test_showHideShowStartsUpTwice() {
            const window = createTemporaryObject(windowComponent, stage, { coordinator: fake })
            fake.clearCalls()
            window.show()
            tryVerify(() => window.visible)
            window.hide()
            window.show()
            tryVerify(() => window.visible)
            compare(fake.calls.filter(call => call.startsWith("bootstrap")), ["bootstrap false", "bootstrap false"])
        }

        function test_rootInAShownWindowStartsUpOnce() {
            const window = createTemporaryObject(windowComponent, stage, { coordinator: fake })
            window.show()
            tryVerify(() => window.visible)
            fake.clearCalls()
            const another = createTemporaryObject(rootComponent, window.contentItem, { coordinator: fake })
            compare(fake.calls, ["bootstrap false"])
        }

        function callsOf(prefixes) {
            return fake.calls.filter(call => prefixes.some(prefix => call.startsWith(prefix)))
        }

        // The role is stored before the start-up runs again, forced.
        function test_sliderStoresTheRoleFirst() {
            const root = makeRoot(PanelCoordinator.Client, false)
            mouseClick(findChild(root.page, "modeSliderRemote"))
            compare(callsOf(["setMode", "bootstrap"]), ["setMode remote", "bootstrap true"])
            compare(pageOf(root), "remotePage")
        }

        function test_pickerChoiceStoresTheRoleFirst_data() {
            return [
                { tag: "controlled", card: "pickClient", call: "setMode client", page: "clientPage" },
                { tag: "controlling", card: "pickRemote", call: "setMode remote", page: "remotePage" },
            ]
        }

        function test_pickerChoiceStoresTheRoleFirst(data) {
            const root = makeRoot(PanelCoordinator.Unset, false)
            mouseClick(findChild(root.page, data.card))
            compare(callsOf(["setMode", "bootstrap"]), [data.call, "bootstrap true"])
            compare(pageOf(root), data.page)
        }

        function test_tenQuickTapsStoreEachRoleInOrder() {
            const root = makeRoot(PanelCoordinator.Client, false)
            const expected = []
            for (let i = 0; i < 10; ++i) {
                const next = i % 2 === 0 ? "Remote" : "Client"
                mouseClick(findChild(root.page, "modeSlider" + next))
                expected.push("setMode " + next.toLowerCase())
            }
            compare(callsOf(["setMode"]), expected)
            compare(callsOf(["bootstrap"]).length, 10)
            compare(fake.mode, PanelCoordinator.Client)
        }

        function test_quitFromThePickerStoresNoRole() {
            const root = makeRoot(PanelCoordinator.Unset, false)
            const quits = PanelFixture.quitCount
            mouseClick(findChild(root.page, "pickerQuit"))
            compare(PanelFixture.quitCount, quits + 1)
            compare(callsOf(["setMode"]), [])
            compare(fake.mode, PanelCoordinator.Unset)
        }

        function test_footerQuitQuits() {
            const root = makeRoot(PanelCoordinator.Remote, false)
            const quits = PanelFixture.quitCount
            mouseClick(findChild(root.page, "footerQuit"))
            compare(PanelFixture.quitCount, quits + 1)
        }

        function test_pill_data() {
            return [
                { tag: "off", state: "off", key: "status.offline", tint: Theme.secondaryText, glows: false },
                { tag: "connecting", state: "connecting", key: "status.connecting", tint: Theme.orange, glows: false },
                { tag: "online", state: "online", key: "status.online", tint: Theme.green, glows: true },
                { tag: "failed", state: "failed", key: "status.failed", tint: Theme.red, glows: false },
            ]
        }

        function test_pill(data) {
            const root = makeRoot(PanelCoordinator.Client, false)
            fake.setRelayStatus(data.state, "no route to host")
            const pill = findChild(root.page, "connectionPill")
            compare(findChild(pill, "pillText").text, L10n.t(data.key))
            verify(Qt.colorEqual(pill.tint, data.tint))
            verify(sameColour(findChild(pill, "pillText").color, data.tint))
            compare(findChild(pill, "pillDot").glowColor.a > 0, data.glows)
            verify(PanelFixture.lookedUpKeys().indexOf(data.key) >= 0)
        }

        function test_longFailureReasonChangesNothing() {
            const root = makeRoot(PanelCoordinator.Client, false)
            fake.setRelayStatus("failed", "timed out")
            const pill = findChild(root.page, "connectionPill")
            const before = { text: findChild(pill, "pillText").text, width: pill.width, height: root.height }
            fake.setRelayStatus("failed", "x".repeat(10240))
            compare({ text: findChild(pill, "pillText").text, width: pill.width, height: root.height }, before)
        }

        // Texts already on screen are drawn again in the new language.
        function test_languageSwitchRedrawsWhatIsShown() {
            const root = makeRoot(PanelCoordinator.Client, false)
            fake.setRelayStatus("online")
            const text = findChild(findChild(root.page, "connectionPill"), "pillText")
            compare(text.text, "Trực tuyến")
            compare(findChild(root.page, "headerSubtitle").text, "Máy này đang cho phép điều khiển")
            PanelFixture.language = "en"
            compare(text.text, "Online")
            compare(findChild(root.page, "headerSubtitle").text, "This computer can be controlled")
        }

        // The picker and the remote panel speak the chosen language only.
        function test_pickerAndRemotePanelInEnglish() {
            PanelFixture.language = "en"
            const picker = makeRoot(PanelCoordinator.Unset, false)
            compare(findChild(picker.page, "pickerByline").text, "Control a computer from anywhere by its 9-digit ID")
            compare(findChild(findChild(picker.page, "pickRemote"), "choiceTitle").text, "Controlling")
            compare(findChild(findChild(picker.page, "pickClient"), "choiceTitle").text, "Controlled")
            compare(findChild(picker.page, "pickerQuitLabel").text, "Quit")
            const remote = makeRoot(PanelCoordinator.Remote, false)
            compare(findChild(remote.page, "headerSubtitle").text, "This computer controls others")
        }

        // The picker's hint names the switch that changes the role later by the names its halves
        // show at the bottom of either role's panel; the picker itself has no such switch.
        function test_pickerHintNamesTheSwitch_data() {
            return [{ tag: "vi", language: "vi" }, { tag: "en", language: "en" }]
        }

        function test_pickerHintNamesTheSwitch(data) {
            PanelFixture.language = data.language
            const picker = makeRoot(PanelCoordinator.Unset, false)
            verify(findChild(picker.page, "footerSlider") === null)
            const hint = findChild(picker.page, "pickerHint").text
            for (const mode of [PanelCoordinator.Client, PanelCoordinator.Remote]) {
                const panel = makeRoot(mode, false)
                for (const half of ["Client", "Remote"]) {
                    const title = findChild(findChild(panel.page, "modeSlider" + half), "modeSliderTitle").text
                    verify(hint.indexOf(title) >= 0, hint + " / " + title)
                }
            }
        }

        // The remote panel's settings button opens the same settings page as the host panel's.
        function test_remotePanelOpensTheSettings() {
            const root = makeRoot(PanelCoordinator.Remote, false)
            mouseClick(findChild(root.page, "footerSettings"))
            compare(pageOf(root), "settingsPage")
            mouseClick(findChild(root.page, "settingsBack"))
            compare(pageOf(root), "remotePage")
        }

        function cleanupTestCase() {
            compare(PanelFixture.missingKeys(), [])
        }
    }
}
