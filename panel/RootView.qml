import QtQuick
import Ryn.Panel

// The panel's one root, 400 wide; its height follows the page. The page is the settings page
// while `showSettings` is set, otherwise the page of the stored role: the role picker, the host
// panel or the remote panel. Each time the window holding the root comes on screen, the
// coordinator's start-up is asked for, unforced (after the first one it does nothing).
Item {
    id: root

    required property PanelCoordinator coordinator
    property bool showSettings: false
    // The page on screen.
    readonly property alias page: pageLoader.item

    readonly property bool onScreen: Window.window !== null && Window.visibility !== Window.Hidden
    // The start-up was asked for since the window last came on screen.
    property bool startedUp: false

    width: 400
    implicitWidth: 400
    implicitHeight: page ? page.implicitHeight : 0
    height: implicitHeight

    onOnScreenChanged: startUpWhenShown()
    Component.onCompleted: startUpWhenShown()

    function startUpWhenShown() {
        if (!onScreen || !coordinator) {
            startedUp = false
        } else if (!startedUp) {
            startedUp = true
            coordinator.bootstrap(false)
        }
    }

    PanelBackground {
        anchors.fill: parent
    }

    Loader {
        id: pageLoader
        width: 400
        sourceComponent: {
            if (root.showSettings)
                return settingsPage
            switch (root.coordinator?.mode) {
            case PanelCoordinator.Client:
                return clientPage
            case PanelCoordinator.Remote:
                return remotePage
            }
            return pickerPage
        }
    }

    Component {
        id: settingsPage
        SettingsPage {
            objectName: "settingsPage"
            c: root.coordinator
            onClose: root.showSettings = false
        }
    }

    Component {
        id: pickerPage
        ModePickerView {
            objectName: "modePicker"
            c: root.coordinator
        }
    }

    Component {
        id: clientPage
        ClientModeView {
            objectName: "clientPage"
            c: root.coordinator
            settingsAction: () => root.showSettings = true
        }
    }

    Component {
        id: remotePage
        RemoteModeView {
            objectName: "remotePage"
            c: root.coordinator
            settingsAction: () => root.showSettings = true
        }
    }
}
