import QtQuick
import QtTest
import Ryn.Panel
import Ryn.Ui
import Ryn.Ui.Testing

// Items under test are made on the stage: the test case itself is never visible.
Item {
    id: stage
    width: 400
    height: 100

    StrictTestCase {
        name: "ToggleTile"
        when: windowShown

        Component {
            id: tileComponent
            ToggleTile {
                width: 360
                icon: "play.display"
                title: "Truyền hình"
                detail: "đang chờ"
                tint: Theme.green
            }
        }

        // Busy changes only the indicator: the spinner replaces the dot, the colours still follow
        // the state, and a click still reaches the action.
        function test_busyTileStillTakesClicks_data() {
            return [
                { tag: "off", isOn: false },
                { tag: "on", isOn: true },
            ]
        }

        function test_busyTileStillTakesClicks(data) {
            const tile = createTemporaryObject(tileComponent, stage, { isOn: data.isOn, busy: true })
            const spy = createTemporaryObject(spyComponent, stage, { target: tile })
            verify(findChild(tile, "toggleTileSpinner").visible)
            verify(!findChild(tile, "toggleTileDot").visible)
            mouseClick(findChild(tile, "toggleTileArea"))
            mouseClick(findChild(tile, "toggleTileArea"))
            compare(spy.count, 2)
            compare(tile.isOn, data.isOn, "the tile never changes its own state")
            verify(Qt.colorEqual(findChild(tile, "toggleTileDot").color,
                                 data.isOn ? Theme.green : Theme.alpha(Theme.secondaryText, 0.35)))
        }

        function test_idleTileShowsItsDot() {
            const tile = createTemporaryObject(tileComponent, stage, { isOn: true, busy: false })
            verify(!findChild(tile, "toggleTileSpinner").visible)
            verify(findChild(tile, "toggleTileDot").visible)
        }

        // Where the tile is narrow the detail gives way: the dot keeps its place inside the border.
        function test_dotStaysInsideANarrowTile() {
            const tile = createTemporaryObject(tileComponent, stage, { width: 182, title: "H.264", detail: "client connected",
                                                                       isOn: true })
            waitForRendering(tile)
            const dot = findChild(tile, "toggleTileDot")
            const right = dot.mapToItem(tile, dot.width, 0).x
            verify(right <= tile.width - 10, right + " of " + tile.width)
        }

        Component {
            id: spyComponent
            SignalSpy {
                signalName: "clicked"
            }
        }
    }
}
