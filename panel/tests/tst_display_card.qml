import QtQuick
import QtTest
import Ryn.Panel
import Ryn.Panel.Testing
import Ryn.Ui
import Ryn.Ui.Testing

Item {
    id: stage
    width: 420
    height: 700

    StrictTestCase {
        name: "DisplayCard"
        when: windowShown

        Component {
            id: cardComponent
            DisplayCard {
                width: 372
                displays: DisplayList {}
            }
        }

        function prepare() {
            PanelFixture.clearDefaults()
            PanelFixture.language = "vi"
            SettingsFixture.reset()
        }

        function makeCard(displays, main) {
            SettingsFixture.setDisplays(displays, main)
            const card = createTemporaryObject(cardComponent, stage)
            card.displays.refresh()
            return card
        }

        function shown(card, name) {
            const item = findChild(card, name)
            return item !== null && item.visible
        }

        function test_header_data() {
            return [
                { tag: "one display", displays: [{ id: 1, width: 1920, height: 1080 }],
                  subtitle: "1920 × 1080 px", merged: 0, heavy: false, mirrorRow: false },
                { tag: "side by side", displays: [{ id: 1, width: 1920, height: 1080 }, { id: 2, width: 2560, height: 1440 }],
                  subtitle: "4480 × 1440 px", merged: 2, heavy: true, mirrorRow: true },
                { tag: "mirrored", displays: [{ id: 1, width: 2560, height: 1440 }, { id: 2, width: 1920, height: 1080, mirrors: 1 }],
                  subtitle: "2560 × 1440 px", merged: 2, heavy: false, mirrorRow: true },
                { tag: "empty", displays: [], subtitle: "0 × 0 px", merged: 0, heavy: false, mirrorRow: false },
            ]
        }

        function test_header(data) {
            const card = makeCard(data.displays, 1)
            const wanted = data.subtitle + (data.merged ? L10n.format("display.merged", [data.merged]) : "")
            compare(findChild(card, "displayHeader").subtitle, wanted)
            compare(shown(card, "heavyBadge"), data.heavy)
            compare(shown(card, "mirrorItem"), data.mirrorRow)
        }

        function test_mirrorButton_data() {
            return [
                { tag: "none mirrored", mirrors: 0, title: "common.enable", filled: true, tint: Theme.orange, asks: true },
                { tag: "mirrored", mirrors: 1, title: "common.disable", filled: false, tint: Theme.green, asks: false },
            ]
        }

        function test_mirrorButton(data) {
            const card = makeCard([{ id: 1, width: 1920, height: 1080 }, { id: 2, width: 2560, height: 1440, mirrors: data.mirrors }], 1)
            const button = findChild(card, "mirrorButton")
            compare(button.title, L10n.t(data.title))
            compare(button.filled, data.filled)
            compare(findChild(card, "mirrorRow").tint, data.tint)
            mouseClick(button)
            compare(SettingsFixture.mirrors(), [data.asks])
        }

        function test_pickerPassesTheModeId() {
            const card = makeCard([{ id: 1, width: 1920, height: 1080 }, { id: 2, width: 2560, height: 1440 }], 1)
            const picker = findChild(findChild(card, "display-2"), "modePicker")
            compare(picker.options.map(o => o.text), ["2560 × 1440", "1024 × 768"])
            compare(picker.displayText, "2560 × 1440")
            picker.activated(1)
            compare(SettingsFixture.chosenModes(), { "2": 201 })
        }

        function test_aDisplayWithoutModesGetsAnEmptyPicker() {
            const card = makeCard([{ id: 1, width: 1920, height: 1080, noModes: true }], 1)
            const picker = findChild(findChild(card, "display-1"), "modePicker")
            compare(picker.options.length, 0)
            compare(picker.displayText, "")
        }

        function test_failureShownThenCleared() {
            const card = makeCard([{ id: 1, width: 1920, height: 1080 }, { id: 2, width: 2560, height: 1440 }], 1)
            SettingsFixture.setDisplayFailure(1001)
            mouseClick(findChild(card, "mirrorButton"))
            verify(shown(card, "displayErrorItem"))
            compare(findChild(card, "displayError").text, "Đổi chế độ gương thất bại (mã 1001)")
            SettingsFixture.setDisplayFailure(0)
            findChild(findChild(card, "display-1"), "modePicker").activated(1)
            verify(!shown(card, "displayErrorItem"))
        }

        function test_rescanReadsAgain() {
            const card = makeCard([{ id: 1, width: 1920, height: 1080 }], 1)
            SettingsFixture.setDisplays([{ id: 1, width: 1920, height: 1080 }, { id: 2, width: 1920, height: 1080 }], 1)
            compare(card.displays.count, 1, "the card does not watch on its own")
            mouseClick(findChild(card, "rescanButton"))
            compare(card.displays.count, 2)
        }
    }
}
