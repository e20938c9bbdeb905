import QtQuick
import QtTest
import Ryn.Ui
import Ryn.Ui.Testing

StrictTestCase {
    name: "UiText"

    Component {
        id: textComponent
        UiText {}
    }

    Component {
        id: metricsComponent
        LiteralText {}
    }

    function shownLiterally(text) {
        return createTemporaryObject(metricsComponent, this, { target: text }).shown
    }

    // Markup from outside is shown as it stands: no bold, no line break, no image fetched.
    function test_markupIsShownAsItStands_data() {
        return [
            { tag: "bold", text: "<b>123456782</b>" },
            { tag: "a line break", text: "Mac<br>mini" },
            { tag: "an image", text: "<img src=\"http://127.0.0.1:9/beacon.png\">123456782" },
            { tag: "an entity", text: "R&amp;D" },
        ]
    }

    function test_markupIsShownAsItStands(data) {
        const text = createTemporaryObject(textComponent, this, { text: data.text })
        compare(text.lineCount, 1)
        verify(shownLiterally(text), data.text)
    }

    // The check tells the two apart: the same text read as rich text is drawn otherwise.
    function test_richTextIsAskedFor() {
        const text = createTemporaryObject(textComponent, this, { text: "<b>bold</b> and <i>slanted</i>",
                                                                  textFormat: Text.RichText })
        verify(!shownLiterally(text))
    }
}
