import QtQuick
import QtTest
import Ryn.Ui
import Ryn.Ui.Testing

// Items under test are made on the stage: the test case itself is never visible.
Item {
    id: stage
    width: 100
    height: 100

    StrictTestCase {
        name: "CircleButton"
        when: windowShown

        Component {
            id: buttonComponent
            CircleButton {
                icon: "gearshape"
            }
        }

        SignalSpy {
            id: clicks
            signalName: "clicked"
        }

        // The circle takes the click; the corners of its square do not.
        function test_onlyTheCircleTakesClicks_data() {
            return [
                { tag: "centre", x: 12, y: 12, clicks: 1 },
                { tag: "edge of the circle", x: 12, y: 1, clicks: 1 },
                { tag: "corner", x: 2, y: 2, clicks: 0 },
            ]
        }

        function test_onlyTheCircleTakesClicks(data) {
            const button = createTemporaryObject(buttonComponent, stage)
            clicks.clear()
            clicks.target = button
            mouseClick(button, data.x, data.y)
            compare(clicks.count, data.clicks)
        }
    }
}
