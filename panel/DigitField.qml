import QtQuick
import Ryn.Panel
import Ryn.Ui

// A number field that keeps its text grouped: each edit, typed or pasted, goes through `digits`,
// which sends back the grouped text when it differs from what was typed.
PanelField {
    id: root

    required property DigitText digits

    text: digits.text
    font.family: Theme.monoFamily
    onTextEdited: digits.text = text
}
