import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ryn.RemoteScreen
import Ryn.Ui

// The bar's statistics button: the connection's dot with the machine's name and the session's
// figures, or, collapsed, the dot and an info symbol. Clicking it expands or collapses it in
// every window. Where the bar leaves too little room, the name gives way first, then the figures
// (a long failure among them); the link's note, and what the link holds the picture to when it
// holds it below the quality chosen, stay whole, and the tool tip tells all of it.
Item {
    id: label

    required property RemoteScreenModel model
    required property var t

    readonly property var client: label.model.client
    readonly property bool expanded: label.model.moThongTin
    readonly property string figures: label.client.stats !== "" ? label.client.stats : label.client.message
    readonly property string linkNote: label.client.linkNote
    readonly property string heldNote: label.client.heldNote

    // The expanded row's parts at their whole widths (layouts give whole pixels: a text's fraction
    // of a pixel would cut it short), and the room left for the name and the figures.
    readonly property real nameWidth: Math.ceil(nameText.implicitWidth)
    readonly property real figuresWidth: label.figures !== "" ? Math.ceil(figuresText.implicitWidth) : 0
    readonly property real fixedWidth: {
        let width = 6
        if (badge.visible)
            width += Math.ceil(badge.implicitWidth) + expandedRow.spacing
        if (label.figures !== "")
            width += Math.ceil(figuresSeparator.implicitWidth) + 2 * expandedRow.spacing
        if (label.linkNote !== "")
            width += Math.ceil(linkSeparator.implicitWidth) + Math.ceil(linkText.implicitWidth) + 2 * expandedRow.spacing
        if (label.heldNote !== "")
            width += Math.ceil(heldSeparator.implicitWidth) + Math.ceil(heldText.implicitWidth) + 2 * expandedRow.spacing
        return width + expandedRow.spacing
    }
    readonly property real naturalWidth: label.fixedWidth + label.nameWidth + label.figuresWidth
    readonly property real room: Math.max(0, label.width - 24 - label.fixedWidth)
    readonly property real shownNameWidth: Math.max(Math.min(label.nameWidth, 40),
                                                    Math.min(label.nameWidth, label.room - label.figuresWidth))
    readonly property real shownFiguresWidth: Math.max(Math.min(label.figuresWidth, 120),
                                                       Math.min(label.figuresWidth, label.room - label.shownNameWidth))
    readonly property bool cut: label.shownNameWidth < label.nameWidth || label.shownFiguresWidth < label.figuresWidth

    implicitWidth: (label.expanded ? label.naturalWidth + 24 : collapsedRow.implicitWidth + 16)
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
            id: nameText
            objectName: "statsName"
            Layout.preferredWidth: label.shownNameWidth
            Layout.maximumWidth: label.shownNameWidth
            Layout.minimumWidth: label.shownNameWidth
            text: label.model.deviceName
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.overlayText
        }
        Rectangle {
            id: badge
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
            id: figuresSeparator
            visible: label.figures !== ""
        }
        UiText {
            id: figuresText
            objectName: "statsFigures"
            visible: label.figures !== ""
            Layout.preferredWidth: label.shownFiguresWidth
            Layout.maximumWidth: label.shownFiguresWidth
            Layout.minimumWidth: label.shownFiguresWidth
            text: label.figures
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.monoFamily
            font.pixelSize: 11
            color: Theme.overlaySecondaryText
        }
        Separator {
            id: linkSeparator
            visible: label.linkNote !== ""
        }
        UiText {
            id: linkText
            objectName: "statsLinkNote"
            visible: label.linkNote !== ""
            // Short, and always whole.
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.minimumWidth: Math.ceil(implicitWidth)
            text: label.linkNote
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 10
            color: Theme.overlayTertiaryText
        }
        Separator {
            id: heldSeparator
            visible: label.heldNote !== ""
        }
        UiText {
            id: heldText
            objectName: "statsHeldNote"
            visible: label.heldNote !== ""
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.minimumWidth: Math.ceil(implicitWidth)
            text: label.heldNote
            maximumLineCount: 1
            font.pixelSize: 10
            font.weight: Font.Medium
            color: Theme.orange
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

    // What was cut short, whole, above what a click does.
    readonly property string wholeLine: [label.model.deviceName, label.figures, label.linkNote, label.heldNote]
                                        .filter(part => part !== "").join(" · ")
    readonly property string hint: {
        const action = label.t(label.expanded ? "screen.info.hide" : "screen.info.show")
        return label.expanded && label.cut ? label.wholeLine + "\n" + action : action
    }
    ToolTip.visible: area.containsMouse
    ToolTip.delay: 600
    ToolTip.text: label.hint
}
