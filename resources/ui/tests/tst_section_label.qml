import QtQuick
import QtTest
import Ryn.Ui
import Ryn.Ui.Testing

StrictTestCase {
    name: "SectionLabel"

    Component {
        id: labelComponent
        SectionLabel {}
    }

    function test_titleIsInCapitals() {
        const label = createTemporaryObject(labelComponent, this, { text: "Máy này" })
        compare(label.children[0].text, "MÁY NÀY")
    }

    // A title wider than its group is cut short at its end rather than drawn past the group.
    function test_narrowTitleIsElided() {
        const label = createTemporaryObject(labelComponent, this, { text: "Chất lượng hình ảnh", width: 30 })
        verify(label.children[0].truncated)
    }
}
