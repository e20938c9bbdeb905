import QtQuick
import QtTest
import Ryn.Panel
import Ryn.Panel.Testing
import Ryn.Ui
import Ryn.Ui.Testing

Item {
    id: stage
    width: 420
    height: 300

    StrictTestCase {
        id: testCase
        name: "ClientSessionCard"
        when: windowShown

        Component {
            id: cardComponent
            ClientSessionCard {
                width: 372
                property int disconnects: 0
                onDisconnect: disconnects++
            }
        }

        function init() {
            PanelFixture.language = "en"
        }

        function makeCard(properties) {
            return createTemporaryObject(cardComponent, stage, Object.assign({ peer: "10.0.0.5:50122" }, properties))
        }

        function secondsAgo(seconds) {
            return new Date(Date.now() - seconds * 1000)
        }

        // The detail line never starts, ends or doubles a "·".
        function test_detailLine_data() {
            return [
                { tag: "time only", since: 65, quality: "", frames: 0, bytes: 0, line: "1:05" },
                { tag: "time and bytes", since: 65, quality: "", frames: 1, bytes: 0, line: "1:05 · 0 KB" },
                { tag: "time, quality and bytes", since: 65, quality: "Wi-Fi", frames: 4, bytes: 2048, line: "1:05 · Wi-Fi · 2 KB" },
                { tag: "no start, bytes", since: -1, quality: "", frames: 4, bytes: 1048576, line: "1.0 MB" },
                { tag: "no start, nothing", since: -1, quality: "", frames: 0, bytes: 5000, line: "" },
                { tag: "future start", since: -30, quality: "", frames: 0, bytes: 0, line: "0:00" },
            ]
        }

        function test_detailLine(data) {
            const properties = { quality: data.quality, frames: data.frames, bytes: data.bytes }
            if (data.since === -30)
                properties.since = new Date(Date.now() + 30000)
            else if (data.since >= 0)
                properties.since = secondsAgo(data.since + 0.3)
            const card = makeCard(properties)
            compare(card.detailText, data.line)
            const separatorShown = findChild(card, "elapsedText").visible && findChild(card, "infoText").text !== ""
            compare(separatorShown, data.line.indexOf(" · ") > 0 && data.since !== -1 && data.line.split(" · ").length > 1)
        }

        // The pictures sent now have a line of their own, kept before the first has gone: the card
        // keeps its height as the first comes.
        function test_pictureLine() {
            const card = makeCard({ since: secondsAgo(65), quality: "sharpest", frames: 4, bytes: 2048 })
            const line = findChild(card, "pictureText")
            compare(line.text, "")
            const height = card.implicitHeight
            card.picture = "1024×576 · 12.5 fps"
            compare(card.implicitHeight, height)
            compare(line.text, "1024×576 · 12.5 fps")
            compare(line.truncated, false)
            compare(card.detailText, "1:05 · sharpest · 2 KB")
        }

        function test_elapsedTicks() {
            const card = makeCard({ since: secondsAgo(58.5) })
            compare(card.elapsedText, "0:58")
            tryCompare(card, "elapsedText", "1:00", 4000)
        }

        function test_hoursShowHours() {
            const card = makeCard({ since: secondsAgo(3 * 3600 + 62) })
            compare(card.elapsedText, "3:01:02")
        }

        function test_networkTextStaysOneLine() {
            const card = makeCard({ peer: "evil\nline\u0007" + "x".repeat(10240) })
            const text = findChild(card, "peerText")
            verify(text.text.indexOf("\n") < 0)
            compare(text.lineCount, 1)
            verify(text.width <= card.width)
        }

        Component {
            id: literalComponent
            LiteralText {}
        }

        // The caller's name comes from the pairing server: markup in it is shown as it stands.
        function test_networkTextIsShownAsItStands() {
            const card = makeCard({ peer: "<img src=\"http://127.0.0.1:9/beacon.png\"><b>viewer</b>" })
            const text = findChild(card, "peerText")
            verify(createTemporaryObject(literalComponent, stage, { target: text }).shown, text.text)
        }

        function test_disconnectCallsOnceOnTheSecondPress() {
            const card = makeCard({})
            const area = findChild(card, "disconnectArea")
            compare(findChild(card, "disconnectTitle").text, "Disconnect")
            mouseClick(area)
            compare(card.disconnects, 0)
            verify(card.armed)
            compare(findChild(card, "disconnectTitle").text, "Press again to end it")
            mouseClick(area)
            compare(card.disconnects, 1)
            verify(!card.armed)
        }

        // The first arming's reset is never called off: 4 s after the first press it disarms the
        // arming made 2 s later, which its own reset would have ended only 4 s after it.
        function test_firstResetDisarmsARearming() {
            const card = makeCard({})
            const area = findChild(card, "disconnectArea")
            mouseClick(area)
            mouseClick(area)
            compare(card.disconnects, 1)
            wait(2000)
            const rearmedAt = Date.now()
            mouseClick(area)
            verify(card.armed)
            tryCompare(card, "armed", false, 8000)
            verify(Date.now() - rearmedAt < 3800, "disarmed by the first reset")
            compare(card.disconnects, 1)
        }

        function test_armingEndsAfterFourSeconds() {
            const card = makeCard({})
            compare(card.resetMs, 4000)
            const armedAt = Date.now()
            mouseClick(findChild(card, "disconnectArea"))
            verify(card.armed)
            wait(2500)
            verify(card.armed)
            tryCompare(card, "armed", false, 6000)
            verify(Date.now() - armedAt >= 3900)
            compare(card.disconnects, 0)
        }
    }
}
