import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// One column of the host panel's identity card: a label, a value in the digits' font on one line
// (shrinking to fit, smaller and fainter when `faint`) and the column's buttons below.
ColumnLayout {
    id: root

    property string label
    property string value
    property string valueObjectName
    property bool faint: false
    default property alias buttons: buttonRow.data

    spacing: 3

    SectionLabel {
        text: root.label
    }

    UiText {
        objectName: root.valueObjectName
        text: root.value
        font.family: Theme.monoFamily
        font.weight: Font.DemiBold
        font.pixelSize: root.faint ? 13 : 17
        color: root.faint ? Theme.secondaryText : Theme.primaryText
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.round(font.pixelSize * 0.7)
        maximumLineCount: 1
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        Layout.preferredHeight: 21
        Layout.fillWidth: true
    }

    RowLayout {
        id: buttonRow
        spacing: 5
    }
}
