import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// What the panel shows while this machine has no role: what is it for? The controlled machine
// or the controlling one; a choice stores the role, then runs the start-up again, forced, and the
// root turns to the chosen role's panel. Quit ends the program and stores nothing.
ColumnLayout {
    id: root

    required property PanelCoordinator c

    spacing: 0

    Item {
        implicitWidth: header.implicitWidth
        implicitHeight: header.implicitHeight + 46
        Layout.fillWidth: true

        BrandFill {
            anchors.fill: parent
            opacity: 0.1
        }

        ColumnLayout {
            id: header
            y: 26
            width: parent.width
            spacing: 8

            BrandMark {
                size: 54
                Layout.alignment: Qt.AlignHCenter
            }

            UiText {
                text: "Ryn"
                font.pixelSize: 20
                font.weight: Font.Bold
                Layout.alignment: Qt.AlignHCenter
            }

            UiText {
                text: L10n.t("brand.tagline")
                font.pixelSize: 12
                font.weight: Font.Medium
                Layout.alignment: Qt.AlignHCenter
            }

            UiText {
                objectName: "pickerByline"
                text: L10n.t("picker.byline")
                color: Theme.secondaryText
                font.pixelSize: 12
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: root.width - 28
            }
        }
    }

    Divider {
        Layout.fillWidth: true
    }

    SectionLabel {
        text: L10n.t("picker.question")
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 14
        Layout.bottomMargin: 8
    }

    ColumnLayout {
        spacing: 8
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14

        ChoiceCard {
            objectName: "pickClient"
            icon: "desktopcomputer"
            title: L10n.t("picker.client.title")
            detail: L10n.t("picker.client.desc")
            Layout.fillWidth: true
            onClicked: root.choose(PanelCoordinator.Client)
        }

        ChoiceCard {
            objectName: "pickRemote"
            icon: "laptopcomputer.and.arrow.down"
            title: L10n.t("picker.remote.title")
            detail: L10n.t("picker.remote.desc")
            Layout.fillWidth: true
            onClicked: root.choose(PanelCoordinator.Remote)
        }
    }

    InfoLine {
        objectName: "pickerHint"
        icon: "info.circle"
        text: L10n.t("picker.hint")
        color: Theme.secondaryText
        Layout.fillWidth: true
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        Layout.topMargin: 4
    }

    Divider {
        Layout.fillWidth: true
        Layout.topMargin: 6
    }

    Item {
        objectName: "pickerQuit"
        implicitHeight: quitLabel.implicitHeight + 20
        Layout.fillWidth: true

        UiText {
            id: quitLabel
            objectName: "pickerQuitLabel"
            anchors.centerIn: parent
            text: L10n.t("picker.quit")
            color: Theme.secondaryText
            font.pixelSize: 12
        }

        MouseArea {
            anchors.fill: parent
            onClicked: PanelActions.quit()
        }
    }

    function choose(mode) {
        c.setMode(mode)
        c.bootstrap(true)
    }
}
