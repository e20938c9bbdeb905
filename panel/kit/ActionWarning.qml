import QtQuick
import QtQuick.Layouts
import Ryn.Ui

// A warning in red with, when something can be done about it, a button under it that does it.
ColumnLayout {
    id: root

    property string text
    // The button's title; no button without one.
    property string action
    // What tests find the button and its row by.
    property string buttonName
    property string rowName

    signal acted()

    spacing: 6

    Hint {
        icon: "exclamationmark.triangle.fill"
        text: root.text
        color: Theme.red
        Layout.fillWidth: true
    }

    RowLayout {
        objectName: root.rowName
        visible: root.action !== ""
        spacing: 6
        Layout.leftMargin: 2
        Layout.rightMargin: 2

        MiniButton {
            objectName: root.buttonName
            title: root.action
            tint: Theme.secondaryText
            onClicked: root.acted()
        }

        Item {
            Layout.fillWidth: true
        }
    }
}
