import QtQml

// The "just copied" state of a copy button: `flash` sets it, and each flash clears it again
// `holdMs` later on its own, so a second copy does not put off the first one's reset.
QtObject {
    id: root

    property bool active: false
    property int holdMs: 1600

    function flash() {
        active = true
        reset.createObject(root)
    }

    readonly property Component reset: Component {
        Timer {
            interval: root.holdMs
            running: true
            onTriggered: {
                root.active = false
                destroy()
            }
        }
    }
}
