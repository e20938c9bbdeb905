import QtQuick
import QtTest
import Ryn.Panel
import Ryn.Panel.Testing
import Ryn.Ui.Testing

// Items under test are made on the stage: the test case itself is never visible.
Item {
    id: stage
    width: 400
    height: 100

    StrictTestCase {
        name: "ModeSlider"
        when: windowShown

        Component {
            id: sliderComponent
            ModeSlider {
                width: 240
            }
        }

        // Only a tap on the half that is not selected reports its role; with no role set, both do.
        function test_taps_data() {
            return [
                { tag: "unset, client tapped", mode: PanelCoordinator.Unset, tap: "Client", reported: [PanelCoordinator.Client] },
                { tag: "unset, remote tapped", mode: PanelCoordinator.Unset, tap: "Remote", reported: [PanelCoordinator.Remote] },
                { tag: "client, client tapped", mode: PanelCoordinator.Client, tap: "Client", reported: [] },
                { tag: "client, remote tapped", mode: PanelCoordinator.Client, tap: "Remote", reported: [PanelCoordinator.Remote] },
                { tag: "remote, remote tapped", mode: PanelCoordinator.Remote, tap: "Remote", reported: [] },
                { tag: "remote, client tapped", mode: PanelCoordinator.Remote, tap: "Client", reported: [PanelCoordinator.Client] },
            ]
        }

        function test_taps(data) {
            const slider = createTemporaryObject(sliderComponent, stage, { mode: data.mode })
            const reported = []
            slider.change.connect(mode => reported.push(mode))
            mouseClick(findChild(slider, "modeSlider" + data.tap))
            compare(reported, data.reported)
            compare(slider.mode, data.mode, "the slider never moves by itself")
        }

        // The thumb sits under the client half unless the role is remote.
        function test_thumb_data() {
            return [
                { tag: "unset", mode: PanelCoordinator.Unset, x: 0 },
                { tag: "client", mode: PanelCoordinator.Client, x: 0 },
                { tag: "remote", mode: PanelCoordinator.Remote, x: 120 },
            ]
        }

        // The halves name the roles as the role picker does, in the language in use, and follow a
        // switch of it.
        function test_titles_data() {
            return [
                { tag: "vi", language: "vi", client: "Bị điều khiển", remote: "Điều khiển" },
                { tag: "en", language: "en", client: "Controlled", remote: "Controlling" },
            ]
        }

        function test_titles(data) {
            PanelFixture.language = data.language === "vi" ? "en" : "vi"
            const slider = createTemporaryObject(sliderComponent, stage, { mode: PanelCoordinator.Client })
            PanelFixture.language = data.language
            const title = half => findChild(findChild(slider, "modeSlider" + half), "modeSliderTitle")
            compare(title("Client").text, data.client)
            compare(title("Remote").text, data.remote)
            compare(title("Client").text, L10n.t("picker.client.title"))
        }

        function test_thumb(data) {
            const slider = createTemporaryObject(sliderComponent, stage, { mode: data.mode })
            const thumb = findChild(slider, "modeSliderThumb")
            compare(thumb.width, 120)
            tryCompare(thumb, "x", data.x)
        }
    }
}
