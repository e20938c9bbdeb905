import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// The bottom of the host and remote panels: the role slider, then the settings button (only with
// a `settingsAction`), quit and the legal window. A new role from the slider is stored first,
// then the start-up runs again, forced.
Item {
    id: root

    required property PanelCoordinator c
    property var settingsAction: null

    implicitWidth: line.implicitWidth + 28
    implicitHeight: line.implicitHeight + 19

    Rectangle {
        anchors.fill: parent
        color: Theme.alpha(Theme.primaryText, 0.03)
    }

    Divider {
        width: parent.width
    }

    RowLayout {
        id: line
        x: 14
        y: 9
        width: root.width - 28
        spacing: 10

        ModeSlider {
            objectName: "footerSlider"
            mode: root.c?.mode ?? PanelCoordinator.Unset
            Layout.fillWidth: true
            onChange: mode => root.switchMode(mode)
        }

        FooterButton {
            objectName: "footerSettings"
            visible: root.settingsAction !== null
            symbol: "gearshape"
            hint: L10n.t("footer.settings")
            onClicked: root.settingsAction()
        }

        FooterButton {
            objectName: "footerQuit"
            symbol: "power"
            hint: L10n.t("footer.quit")
            onClicked: PanelActions.quit()
        }

        FooterButton {
            objectName: "footerLegal"
            symbol: "info.circle"
            hint: L10n.t("footer.legal")
            onClicked: PanelActions.openLegalWindow()
        }
    }

    function switchMode(mode) {
        c.setMode(mode)
        c.bootstrap(true)
    }
}
