import QtQuick
import QtTest
import Ryn.Ui
import Ryn.Ui.Testing

StrictTestCase {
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
        ignoreWarning(/no glyph for symbol "no\.such\.symbol"/)
        const glyph = createTemporaryObject(glyphComponent, this, { name: "no.such.symbol", size: 18 })
        compare(glyph.glyphText, "")
        compare(glyph.implicitWidth, 18)
    }

    function test_brandColours() {
        verify(Qt.colorEqual(Theme.brandBlue, Qt.rgba(0.30, 0.44, 0.97, 1)))
        verify(Qt.colorEqual(Theme.brandViolet, Qt.rgba(0.45, 0.26, 0.96, 1)))
    }

    function test_alphaMultipliesTheColoursOwn() {
        compare(Theme.alpha(Theme.secondaryText, 0.5).a, Theme.secondaryText.a * 0.5)
        verify(Qt.colorEqual(Theme.alpha(Theme.green, 1), Theme.green))
    }
}
