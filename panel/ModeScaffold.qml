import QtQuick
import QtQuick.Layouts
import Ryn.Panel

// The frame of the host and the remote panel: the brand header with the pairing link's pill
// above the page's column, the footer bar below. Showing it makes the pairing link if there was
// none yet. Without a `settingsAction` the footer has no settings button.
ColumnLayout {
    id: root

    required property PanelCoordinator c
    property string subtitle
    property var settingsAction: null
    default property alias content: column.data

    spacing: 0

    BrandHeader {
        objectName: "brandHeader"
        subtitle: root.subtitle
        relay: root.c?.relay ?? null
        Layout.fillWidth: true
    }

    ColumnLayout {
        id: column
        spacing: 10
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 10
        Layout.bottomMargin: 12
    }

    FooterBar {
        objectName: "footerBar"
        c: root.c
        settingsAction: root.settingsAction
        Layout.fillWidth: true
    }
}
