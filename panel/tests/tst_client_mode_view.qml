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
        id: testCase
        name: "ClientModeView"
        when: windowShown

        Component {
            id: coordinatorComponent
            FakePanelCoordinator {}
        }
        Component {
            id: hostComponent
            FakeHostStatus {}
        }
        Component {
            id: sharingComponent
            FakeScreenSharing {}
        }
        Component {
            id: linkComponent
            FakeBrowserLink {}
        }
        Component {
            id: viewComponent
            ClientModeView {
                width: 400
            }
        }

        readonly property string validID: "123456782"

        property FakePanelCoordinator coordinator
        property FakeHostStatus host
        property FakeScreenSharing sharing

        function init() {
            PanelFixture.language = "en"
            coordinator = createTemporaryObject(coordinatorComponent, stage)
            host = createTemporaryObject(hostComponent, stage)
            sharing = createTemporaryObject(sharingComponent, stage)
            SettingsFixture.reset()
        }

        function makeView() {
            return createTemporaryObject(viewComponent, stage, {
                c: coordinator, host: host, sharing: sharing, settings: SettingsFixture.settings,
                browserLink: createTemporaryObject(linkComponent, stage)
            })
        }

        function item(view, name) {
            return findChild(view, name)
        }

        function shown(view, name) {
            const found = item(view, name)
            return found !== null && found.visible
        }

        // Every text drawn under an item, visible or not.
        function textsUnder(item, found) {
            if (item.text !== undefined && typeof item.text === "string")
                found.push(item.text)
            for (let i = 0; i < item.children.length; ++i)
                textsUnder(item.children[i], found)
            return found
        }

        function test_readyLookAndRelayText_data() {
            const rows = []
            const relay = { off: "not started", connecting: "registering…", online: "registered", failed: "lost contact — retrying" }
            for (const state of ["off", "connecting", "online", "failed"]) {
                for (const id of ["", "123456782"]) {
                    rows.push({ tag: state + (id === "" ? ", no ID" : ", ID"), state: state, id: id,
                                ready: state === "online" && id !== "", relayText: relay[state] })
                }
            }
            return rows
        }

        function test_readyLookAndRelayText(data) {
            host.preset({ deviceID: data.id })
            coordinator.setRelayStatus(data.state, "refused")
            const view = makeView()
            compare(item(view, "statusRow").ready, data.ready)
            compare(item(view, "readyText").text, data.ready ? "Ready" : "Getting ready…")
            compare(item(view, "statusSymbol").name, data.ready ? "checkmark.circle.fill" : "hourglass")
            compare(item(view, "relayText").text, data.relayText)
        }

        // A viewer connected is served, not waited for: with or without the pairing link and an
        // ID the status says so; the link's own text stays true to it.
        function test_servingWhileAViewerIsConnected_data() {
            return [
                { tag: "link failed, no ID", state: "failed", id: "", text: "Serving a viewer",
                  relayText: "lost contact — retrying", after: "Getting ready…" },
                { tag: "link online", state: "online", id: "123456782", text: "Serving a viewer", relayText: "registered",
                  after: "Ready" }
            ]
        }

        function test_servingWhileAViewerIsConnected(data) {
            host.preset({ deviceID: data.id, clientDescription: "192.168.1.24:52110" })
            coordinator.setRelayStatus(data.state, "refused")
            const view = makeView()
            compare(item(view, "readyText").text, data.text)
            compare(item(view, "statusSymbol").name, "checkmark.circle.fill")
            compare(item(view, "relayText").text, data.relayText)
            host.preset({ clientDescription: "" })
            compare(item(view, "readyText").text, data.after)
        }

        function test_dashesWithoutAnID() {
            const view = makeView()
            compare(item(view, "idText").text, "\u2014 \u2014 \u2014")
            host.preset({ deviceID: validID })
            compare(item(view, "idText").text, "123 456 782")
        }

        function test_linkButtonsOnlyWithAValidID_data() {
            return [
                { tag: "none", id: "", link: false },
                { tag: "short", id: "12345", link: false },
                { tag: "bad check digit", id: "123456789", link: false },
                { tag: "valid", id: "123456782", link: true },
            ]
        }

        function test_linkButtonsOnlyWithAValidID(data) {
            host.preset({ deviceID: data.id })
            const view = makeView()
            compare(shown(view, "copyLinkButton"), data.link)
            compare(shown(view, "shareLinkButton"), data.link)
            compare(shown(view, "linkHint"), data.link)
            verify(shown(view, "copyIDButton"))
        }

        function test_hiddenCodeNeverEntersTheView() {
            host.preset({ deviceID: validID, passcode: "135792" })
            const view = makeView()
            compare(item(view, "passcodeText").text, "\u2022 \u2022 \u2022  \u2022 \u2022 \u2022")
            const texts = textsUnder(view, [])
            verify(texts.length > 10)
            for (const text of texts)
                verify(text.indexOf("135") < 0 && text.indexOf("792") < 0, text)
            compare(host.passcodeReads, 0)
            mouseClick(item(view, "showPasscodeButton"))
            compare(item(view, "passcodeText").text, "135 792")
            mouseClick(item(view, "showPasscodeButton"))
            verify(textsUnder(view, []).every(text => text.indexOf("135") < 0))
        }

        function test_newCodeIsShownAtOnce() {
            const view = makeView()
            mouseClick(item(view, "newPasscodeButton"))
            compare(host.calls, ["newPasscode"])
            compare(item(view, "passcodeText").text, "246 813")
        }

        function test_figuresOnlyWhileRunningWithFrames_data() {
            return [
                { tag: "stopped, frames sent before", running: false, frames: 10, figures: false },
                { tag: "running, no frame yet", running: true, frames: 0, figures: false },
                { tag: "running with frames", running: true, frames: 10, figures: true },
            ]
        }

        function test_figuresOnlyWhileRunningWithFrames(data) {
            SettingsFixture.settings.detail = PanelSettings.Detailed
            host.preset({ running: data.running, framesSent: data.frames, bytesSent: 1023 })
            const view = makeView()
            compare(shown(view, "figuresRow"), data.figures)
            SettingsFixture.settings.detail = PanelSettings.Simple
            verify(!shown(view, "figuresRow"))
        }

        function test_kilobyteFigures_data() {
            return [
                { tag: "1,023 bytes", bytes: 1023, text: "0 KB" },
                { tag: "1,024 bytes", bytes: 1024, text: "1 KB" },
            ]
        }

        function test_kilobyteFigures(data) {
            SettingsFixture.settings.detail = PanelSettings.Detailed
            host.preset({ running: true, framesSent: 3, bytesSent: data.bytes })
            const view = makeView()
            compare(item(view, "bytesFigure").value, data.text)
        }

        function test_sharingErrorOnlyWhenDetailed() {
            sharing.preset(false, false, "failed")
            const view = makeView()
            verify(!shown(view, "sharingWarning"))
            verify(!shown(view, "screenTile"))
            SettingsFixture.settings.detail = PanelSettings.Detailed
            verify(shown(view, "sharingWarning"))
            verify(shown(view, "screenTile"))
            verify(!shown(view, "openSharingRow"), "this desktop has no settings page to open")
        }

        function test_openSharingSettingsWhereThereIsAPage() {
            sharing.settingsPage = true
            sharing.preset(false, false, "failed")
            SettingsFixture.settings.detail = PanelSettings.Detailed
            const view = makeView()
            mouseClick(item(view, "openSharingButton"))
            compare(sharing.calls, ["openSettings"])
        }

        // A refused ID is an alarm with the ID; the ID changes only when the person asks for a
        // new one.
        function test_refusedIDWaitsForThePersonsWord() {
            host.preset({ deviceID: validID })
            coordinator.setRelayStatus("failed", "refused")
            const view = makeView()
            verify(!shown(view, "idRefusedWarning"))
            coordinator.setRelayIDRefused(true)
            verify(shown(view, "idRefusedWarning"))
            verify(textsUnder(item(view, "idRefusedWarning"), []).indexOf(
                       "The pairing server no longer takes the ID 123 456 782 from this computer: another computer "
                       + "may be claiming it. Ryn keeps the ID and keeps trying; callers reach this computer again once "
                       + "the server takes it back.") >= 0)
            compare(coordinator.relayCalls(), [])
            mouseClick(item(view, "newIDButton"))
            compare(coordinator.relayCalls(), ["takeNewID"])
            verify(!shown(view, "idRefusedWarning"))
        }

        function test_screenTileSwitchesTheOtherWay() {
            SettingsFixture.settings.detail = PanelSettings.Detailed
            sharing.preset(true, false, "")
            const view = makeView()
            mouseClick(item(view, "screenTile"))
            compare(sharing.calls, ["setOn false"])
        }

        function test_streamTile() {
            const view = makeView()
            const tile = item(view, "streamTile")
            compare(tile.detail, "Off")
            mouseClick(tile)
            compare(tile.detail, "waiting for client")
            host.preset({ clientDescription: "10.0.0.5" })
            compare(tile.detail, "client connected")
            mouseClick(tile)
            compare(host.calls, ["start", "stop"])
            compare(tile.detail, "Off")
        }

        function test_sessionCardWhileAViewerIsConnected() {
            const view = makeView()
            verify(!shown(view, "sessionCard"))
            host.preset({ clientDescription: "10.0.0.5:50122", clientViaRelay: true })
            verify(shown(view, "sessionCard"))
            compare(item(view, "pathChip").text, "via server")
            const control = item(view, "disconnectArea")
            mouseClick(control)
            mouseClick(control)
            compare(host.calls, ["kickGuest"])
            host.preset({ clientDescription: "" })
            verify(!shown(view, "sessionCard"))
        }

        // The session's figures change many times a second while the control is armed: it stays
        // armed, on the same card.
        function test_armedThroughChangingFigures() {
            const since = new Date(Date.now() - 5000)
            host.preset({ clientDescription: "10.0.0.5:50122", clientSince: since })
            const view = makeView()
            const card = item(view, "sessionCard")
            mouseClick(item(view, "disconnectArea"))
            verify(card.armed)
            for (let i = 1; i <= 50; ++i) {
                host.preset({ framesSent: i, bytesSent: i * 40000, qualityNote: "Wi-Fi · " + i + " ms",
                              clientSince: new Date(since.getTime()) })
                wait(50)
            }
            compare(item(view, "sessionCard"), card)
            verify(card.armed)
            compare(host.calls, [])
        }

        // Another viewer in the place of the one shown, named alike: the card is its session's,
        // from its own start and from nothing sent, and the control armed for the one before is not
        // armed for it.
        function test_anotherSessionUnderTheSameName() {
            host.preset({ clientDescription: "203.0.113.1", clientSince: new Date(Date.now() - 65000),
                          framesSent: 900, bytesSent: 5 * 1048576 })
            const view = makeView()
            const card = item(view, "sessionCard")
            verify(/^1:0\d \u00b7 5\.0 MB$/.test(card.detailText), card.detailText)
            mouseClick(item(view, "disconnectArea"))
            verify(card.armed)
            host.preset({ clientSince: new Date(Date.now()), framesSent: 0, bytesSent: 0 })
            verify(!card.armed)
            verify(/^0:0\d$/.test(card.detailText), card.detailText)
            compare(host.calls, [])
        }

        function test_serverWarningAtBothLevels() {
            host.preset({ message: "port 5910 is taken" })
            const view = makeView()
            verify(shown(view, "serverWarning"))
            SettingsFixture.settings.detail = PanelSettings.Detailed
            verify(shown(view, "serverWarning"))
        }

        function test_shareOpensAMail() {
            host.preset({ deviceID: validID })
            const view = makeView()
            const before = PanelFixture.openedUrls.length
            mouseClick(item(view, "shareLinkButton"))
            compare(PanelFixture.openedUrls.length, before + 1)
            const url = PanelFixture.openedUrls[before]
            verify(url.startsWith("mailto:?subject=Open%20my%20computer&body=Open%20this%20link"), url)
            verify(url.endsWith("%0Ahttps%3A%2F%2Fview.example%2F%3Fid%3D123456782"), url)
        }

        function test_copyMarksClearThemselves() {
            host.preset({ deviceID: validID })
            const view = makeView()
            const button = item(view, "copyIDButton")
            mouseClick(button)
            compare(button.systemName, "checkmark")
            tryCompare(button, "systemName", "doc.on.doc", 5000)
        }
    }
}
