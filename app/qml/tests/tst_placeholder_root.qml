import QtQuick
import QtTest
import Ryn.Shell

// The stand-in root shown in a visible window, with a coordinator and a text table of the test's.
Item {
    id: stage
    width: 400
    height: 400

    QtObject {
        id: panel
        property string role: "unset"
        property string machineID: ""
        property string passcode: "123456"
        property string pairingState: "off"
        property var chosen: []
        function chooseRole(role) {
            chosen = chosen.concat([role])
        }
    }

    QtObject {
        id: texts
        property int lang: 0
        function t(key) {
            return (lang === 2 ? "en:" : "vi:") + key
        }
    }

    Component {
        id: rootComponent
        PlaceholderRoot {}
    }

    TestCase {
        name: "PlaceholderRoot"
        when: windowShown

        function makeRoot() {
            panel.role = "unset"
            panel.machineID = ""
            panel.pairingState = "off"
            panel.chosen = []
            texts.lang = 0
            const root = createTemporaryObject(rootComponent, stage, { panel: panel, l10n: texts })
            waitForRendering(root)
            return root
        }

        function test_showsWhatThePanelHolds() {
            const root = makeRoot()
            compare(root.implicitWidth, 400)
            verify(root.implicitHeight > 200)
            compare(findChild(root, "machineID").text, "— — —")
            panel.machineID = "123 456 789"
            compare(findChild(root, "machineID").text, "123 456 789")
            compare(findChild(root, "passcode").text, "123456")
        }

        function test_roleButtonsChooseTheRole() {
            const root = makeRoot()
            mouseClick(findChild(root, "role-client"))
            mouseClick(findChild(root, "role-remote"))
            compare(panel.chosen, ["client", "remote"])
            const remote = findChild(root, "role-remote")
            verify(Qt.colorEqual(remote.color, "white"))
            panel.role = "remote"
            verify(Qt.colorEqual(remote.color, remote.border.color))
            verify(!Qt.colorEqual(findChild(root, "role-client").color, remote.color))
        }

        function test_pairingState_data() {
            return [
                { tag: "off", state: "off", key: "status.offline" },
                { tag: "connecting", state: "connecting", key: "status.connecting" },
                { tag: "online", state: "online", key: "status.online" },
                { tag: "failed", state: "failed", key: "status.failed" }
            ]
        }

        function test_pairingState(data) {
            const root = makeRoot()
            panel.pairingState = data.state
            compare(findChild(root, "pairingText").text, "vi:" + data.key)
        }

        function test_textsFollowTheLanguage() {
            const root = makeRoot()
            texts.lang = 2
            compare(findChild(root, "pairingText").text, "en:status.offline")
        }
    }
}
