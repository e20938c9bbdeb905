import QtQuick
import Ryn.RemoteScreen
import Ryn.Ui

// The more panel: send a file, the other machine's own cursor, disconnect.
Column {
    id: panel

    required property RemoteScreenModel screen

    function t(key) {
        panelModel.language
        return panelModel.t(key)
    }

    spacing: 6

    MorePanelModel {
        id: panelModel
        screen: panel.screen
    }

    PanelRow {
        objectName: "sendFileRow"
        width: panel.width
        icon: "arrow.up.doc"
        text: panel.t("screen.file.send")
        onClicked: panelModel.sendFile()
    }
    PanelRow {
        objectName: "otherCursorRow"
        width: panel.width
        icon: "cursorarrow"
        text: panel.t("screen.otherCursor")
        selected: panel.screen.conTroMayKia
        onClicked: panelModel.toggleOtherCursor()
    }
    PanelRow {
        objectName: "disconnectRow"
        width: panel.width
        icon: "xmark.circle.fill"
        iconTint: Theme.red
        text: panel.t("screen.disconnect")
        onClicked: panelModel.disconnect()
    }
}
