import QtQuick
import QtTest
import Ryn.Ui
import Ryn.Ui.Testing

StrictTestCase {
    name: "KeyChord"

    Component {
        id: chordComponent
        KeyChord {}
    }

    // What is drawn, key by key: its text, or the symbol an arrow key is drawn as.
    function drawnKeys(chord) {
        const keys = []
        for (let i = 0; i < chord.children.length; ++i) {
            const key = chord.children[i]
            if (key.arrow !== undefined)
                keys.push(key.arrow !== "" ? key.arrow : key.modelData)
        }
        return keys
    }

    function test_keysAndArrows_data() {
        return [
            { tag: "letters", chord: "Ctrl+Shift+Z", keys: ["Ctrl", "Shift", "Z"] },
            { tag: "arrow", chord: "Ctrl+Alt+←", keys: ["Ctrl", "Alt", "arrow.left"] },
            { tag: "alone", chord: "F11", keys: ["F11"] },
            { tag: "none", chord: "", keys: [] },
        ]
    }

    function test_keysAndArrows(data) {
        const chord = createTemporaryObject(chordComponent, this, { chord: data.chord, pixelSize: 10 })
        compare(drawnKeys(chord), data.keys)
    }

    // An arrow is as tall as the letters beside it.
    function test_arrowsAreReadable() {
        const chord = createTemporaryObject(chordComponent, this, { chord: "Super+↑", pixelSize: 10 })
        let arrow = null
        for (let i = 0; i < chord.children.length; ++i) {
            if (chord.children[i].arrow === "arrow.up")
                arrow = chord.children[i].children[2]
        }
        verify(arrow)
        compare(arrow.name, "arrow.up")
        verify(arrow.height >= 13, arrow.height)
    }
}
