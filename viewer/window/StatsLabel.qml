import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ryn.RemoteScreen
import Ryn.Ui

// The bar's statistics button: the connection's dot with the machine's name and the session's
// figures, or, collapsed, the dot and an info symbol. Clicking it expands or collapses it in
// every window.
Item {
    id: label

    required property RemoteScreenModel model
    required property var t

    readonly property var client: label.model.client
    readonly property bool expanded: label.model.moThongTin
    readonly property string figures: label.client.stats !== "" ? label.client.stats : label.client.message

    implicitWidth: (label.expanded ? expandedRow.implicitWidth + 24 : collapsedRow.implicitWidth + 16)
    implicitHeight: 26

    // Expanding and collapsing animate; figures that change as the session runs do not.
    property bool toggling: false
    Behavior on implicitWidth {
        enabled: label.toggling
        NumberAnimation { duration: 180; easing.type: Easing.InOutCubic }
    }
    Timer {
        id: toggleEnd
        interval: 200
        onTriggered: label.toggling = false
    }

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: Theme.overlayFill
        border.color: Theme.overlayStroke
        border.width: 1
    }

    component Dot: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: label.model.stateName === "connected" ? Theme.green : Theme.orange
    }

    component Separator: UiText {
        text: "·"
        font.pixelSize: 11
        color: Theme.overlayQuaternary
    }

    RowLayout {
        id: collapsedRow
        visible: !label.expanded
        anchors.verticalCenter: parent.verticalCenter
        x: 8
        spacing: 6
        Dot {}
        Glyph {
            name: "info.circle"
            size: 13
            color: Theme.overlaySecondaryText
        }
    }

    RowLayout {
        id: expandedRow
        objectName: "expandedStats"
        visible: label.expanded
        anchors.verticalCenter: parent.verticalCenter
        x: 12
        width: Math.max(0, label.width - 24)
        spacing: 7
        clip: true

        Dot {}
        UiText {
            objectName: "statsName"
            Layout.fillWidth: true
            // Layouts give whole pixels: a text's fraction of a pixel would cut it short.
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.minimumWidth: Math.min(implicitWidth, 40)
            text: label.model.deviceName
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.overlayText
        }
        Rectangle {
            objectName: "onlyThisBadge"
            visible: label.client.focusedApp !== ""
            implicitWidth: badgeText.implicitWidth + 10
            implicitHeight: badgeText.implicitHeight + 2
            radius: height / 2
            color: Qt.rgba(Theme.brandBlue.r, Theme.brandBlue.g, Theme.brandBlue.b, 0.18)
            UiText {
                id: badgeText
                anchors.centerIn: parent
                text: label.t("screen.onlyThis")
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Theme.brandBlue
            }
        }
        Separator {
            visible: label.figures !== ""
        }
        UiText {
            objectName: "statsFigures"
            visible: label.figures !== ""
            // The figures keep their width: a long name gives way to them.
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.minimumWidth: Math.ceil(implicitWidth)
            text: label.figures
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font.family: Theme.monoFamily
            font.pixelSize: 11
            color: Theme.overlaySecondaryText
        }
        Separator {
            visible: label.client.linkNote !== ""
        }
        UiText {
            visible: label.client.linkNote !== ""
            // Short, and as whole as the figures: the name gives way to it too.
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.minimumWidth: Math.ceil(implicitWidth)
            text: label.client.linkNote
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 10
            color: Theme.overlayTertiaryText
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            label.toggling = true
            toggleEnd.restart()
            label.model.moThongTin = !label.model.moThongTin
        }
    }

    ToolTip.visible: area.containsMouse
    ToolTip.delay: 600
    ToolTip.text: label.t(label.expanded ? "screen.info.hide" : "screen.info.show")
}
