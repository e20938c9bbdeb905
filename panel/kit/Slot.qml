import QtQuick

// Holds a caller's view: takes its size, and gives it the width the slot is given.
Item {
    id: slot

    readonly property Item view: children.length > 0 ? children[0] : null

    implicitWidth: view ? view.implicitWidth : 0
    implicitHeight: view ? view.implicitHeight : 0

    Binding {
        target: slot.view
        property: "width"
        value: slot.width
        when: slot.view !== null
    }
}
