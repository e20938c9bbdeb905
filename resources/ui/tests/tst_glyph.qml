import QtQuick
import QtTest
import Ryn.Ui

TestCase {
    name: "Glyph"

    Component {
        id: glyphComponent
        Glyph {}
    }

    function test_knownNameDrawsItsGlyph() {
        const glyph = createTemporaryObject(glyphComponent, this, { name: "gearshape", size: 20 })
        compare(glyph.glyphText.codePointAt(0), 0xe8b8)
        compare(glyph.implicitWidth, 20)
    }

    function test_unknownNameDrawsAnEmptyBox() {
        const glyph = createTemporaryObject(glyphComponent, this, { name: "no.such.symbol" })
        compare(glyph.glyphText, "")
    }

    function test_brandColours() {
        verify(Qt.colorEqual(Theme.brandBlue, Qt.rgba(0.30, 0.44, 0.97, 1)))
        verify(Qt.colorEqual(Theme.brandViolet, Qt.rgba(0.45, 0.26, 0.96, 1)))
    }
}
