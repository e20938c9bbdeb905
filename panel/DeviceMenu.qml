import QtQuick
import QtQuick.Controls
import Ryn.Panel

// The more-menu of a saved machine's row: open its screen; while its window is open, disconnect;
// when it can be woken, wake it; then a new passcode and removal. The two optional entries are put
// in and taken out as their conditions change, so that the menu never holds a hidden entry.
Menu {
    id: root

    property bool isOpen: false
    property bool canWake: false

    signal openChosen()
    signal disconnectChosen()
    signal wakeChosen()
    signal reenterChosen()
    signal deleteChosen()

    MenuItem {
        objectName: "openItem"
        text: L10n.t("remote.openScreen")
        onTriggered: root.openChosen()
    }

    MenuSeparator {}

    MenuItem {
        objectName: "reenterItem"
        text: L10n.t("remote.reenter")
        onTriggered: root.reenterChosen()
    }

    MenuItem {
        objectName: "deleteItem"
        text: L10n.t("remote.delete")
        onTriggered: root.deleteChosen()
    }

    Instantiator {
        model: root.isOpen ? 1 : 0
        delegate: MenuItem {
            objectName: "disconnectItem"
            text: L10n.t("remote.disconnect")
            onTriggered: root.disconnectChosen()
        }
        onObjectAdded: (index, item) => root.insertItem(1, item)
        onObjectRemoved: (index, item) => root.removeItem(item)
    }

    Instantiator {
        model: root.canWake ? 1 : 0
        delegate: MenuItem {
            objectName: "wakeItem"
            text: L10n.t("screen.wake.button")
            onTriggered: root.wakeChosen()
        }
        onObjectAdded: (index, item) => root.insertItem(root.isOpen ? 2 : 1, item)
        onObjectRemoved: (index, item) => root.removeItem(item)
    }
}
