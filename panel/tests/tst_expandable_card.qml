import QtQuick
import QtTest
import Ryn.Panel
import Ryn.Panel.Testing
import Ryn.Ui.Testing

// Items under test are made on the stage: the test case itself is never visible.
Item {
    id: stage
    width: 400
    height: 400

    StrictTestCase {
        name: "ExpandableCard"
        when: windowShown

        Component {
            id: cardComponent
            ExpandableCard {
                width: 300
                summary: Item {
                    implicitHeight: 40
                }
                detail: Rectangle {
                    implicitHeight: 60
                    color: "steelblue"
                }
            }
        }

        function prepare() {
            PanelFixture.clearDefaults()
        }

        function makeCard(key, defaultExpanded, y) {
            return createTemporaryObject(cardComponent, stage,
                                         { storageKey: key, defaultExpanded: defaultExpanded, y: y || 0 })
        }

        function tapHeader(card) {
            // Empty space at the right of the summary counts as the header.
            const header = findChild(card, "expandableHeader")
            mouseClick(header, header.width - 40, header.height / 2)
        }

        // The panel's cards and what each shows before its key was ever written.
        function test_partsDefaults_data() {
            return [
                { tag: "wake", key: "wake", defaultExpanded: false },
                { tag: "displays", key: "displays", defaultExpanded: true },
                { tag: "settings.shortcuts", key: "settings.shortcuts", defaultExpanded: false },
                { tag: "settings.advanced", key: "settings.advanced", defaultExpanded: false },
            ]
        }

        function test_partsDefaults(data) {
            const card = makeCard(data.key, data.defaultExpanded)
            compare(card.expanded, data.defaultExpanded)
            tryCompare(card, "implicitHeight", data.defaultExpanded ? 100 : 40)
            compare(findChild(card, "expandableDetail").visible, data.defaultExpanded)
            compare(PanelFixture.storedValue("ryndo.expanded." + data.key), undefined)
        }

        // One tap stores the opposite under the card's key, and a program started afresh on the same
        // file shows the card that way.
        function test_tapSurvivesARestart_data() {
            return test_partsDefaults_data()
        }

        function test_tapSurvivesARestart(data) {
            tapHeader(makeCard(data.key, data.defaultExpanded))
            PanelFixture.reopenDefaults()
            const card = makeCard(data.key, data.defaultExpanded)
            compare(card.expanded, !data.defaultExpanded)
            tryCompare(card, "implicitHeight", data.defaultExpanded ? 40 : 100)
            compare(String(PanelFixture.storedValue("ryndo.expanded." + data.key)), String(!data.defaultExpanded))
        }

        // A value another program left under the key, of another type, reads as the default.
        function test_otherTypeReadsAsDefault_data() {
            return [
                { tag: "number, open by default", value: 1, defaultExpanded: true },
                { tag: "number, closed by default", value: 0, defaultExpanded: false },
                { tag: "word", value: "yes", defaultExpanded: false },
                { tag: "empty text", value: "", defaultExpanded: true },
            ]
        }

        function test_otherTypeReadsAsDefault(data) {
            PanelFixture.store("ryndo.expanded.wake", data.value)
            PanelFixture.reopenDefaults()
            compare(makeCard("wake", data.defaultExpanded).expanded, data.defaultExpanded)
        }

        function test_cardsOfOneKeyOpenTogether() {
            const first = makeCard("settings.advanced", false)
            const second = makeCard("settings.advanced", false, 120)
            const other = makeCard("settings.shortcuts", false, 240)
            tapHeader(first)
            verify(first.expanded)
            verify(second.expanded)
            verify(!other.expanded)
            tapHeader(second)
            verify(!first.expanded)
        }
    }
}
