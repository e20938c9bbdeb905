import QtQuick
import QtTest
import Ryn.Panel
import Ryn.Panel.Testing
import Ryn.Ui.Testing

// Items under test are made on the stage: the test case itself is never visible.
Item {
    id: stage
    width: 520
    height: 560

    StrictTestCase {
        name: "LegalView"
        when: windowShown

        Component {
            id: legalComponent
            FakeLegalTexts {}
        }

        Component {
            id: viewComponent
            LegalView {
                width: 520
                height: 560
            }
        }

        property FakeLegalTexts legal

        function prepare() {
            PanelFixture.language = "vi"
            legal = legalComponent.createObject(stage)
        }

        function makeView(holdMs) {
            return createTemporaryObject(viewComponent, stage, { legal: legal, copyHoldMs: holdMs || 1600 })
        }

        function test_headerAndNotes() {
            const view = makeView()
            compare(findChild(view, "legalVersion").text, "Phiên bản " + PanelActions.appVersion)
            PanelFixture.language = "en"
            compare(findChild(view, "legalVersion").text, "Version " + PanelActions.appVersion)
            for (const key of ["legal.oss.title", "legal.privacy.body", "legal.network.title", "legal.trademark.body",
                               "legal.copyright", "brand.tagline"])
                verify(PanelFixture.lookedUpKeys().indexOf(key) >= 0, key)
        }

        // The link to the website shows only where the build names one, with its name.
        function test_websiteOnlyWhereNamed() {
            legal.setWebsite("")
            verify(!findChild(makeView(), "legalWebsite").visible)
            legal.setWebsite("ryn.org")
            const link = findChild(makeView(), "legalWebsite")
            verify(link.visible)
            compare(link.text, "ryn.org")
            legal.setWebsite("")
        }

        // The connection's note names the pairing server this copy is set to, in either language.
        function test_connectionNamesTheServer() {
            const view = makeView()
            const card = findChild(view, "legalCard:legal.network.title")
            verify(card)
            verify(card.body.indexOf("wss://pair.example.net/ws") >= 0, card.body)
            PanelFixture.language = "en"
            verify(card.body.indexOf("wss://pair.example.net/ws") >= 0, card.body)
            verify(card.body.indexOf("TLS") >= 0, card.body)
            PanelFixture.language = "vi"
        }

        // Every press schedules its own reset: the label returns one hold after the first press,
        // even after a second press. A reset put off by the second press would come a whole hold
        // after it; a loaded machine only delays both alike.
        function test_copyLabelReturnsAfterTheFirstPress() {
            const view = makeView()
            const button = findChild(view, "legalCopy")
            compare(button.text, "Chép toàn văn")
            mouseClick(button)
            compare(legal.calls, ["plainText"])
            compare(button.text, "Đã chép")
            compare(button.symbol, "checkmark")
            wait(800)
            mouseClick(button)
            const secondPress = Date.now()
            compare(button.text, "Đã chép")
            tryCompare(button, "text", "Chép toàn văn", 10000)
            verify(Date.now() - secondPress < 1600, "the second press put the reset off")
            verify(legal.calls.length === 2)
        }

        function cleanupTestCase() {
            compare(PanelFixture.missingKeys(), [])
        }
    }
}
