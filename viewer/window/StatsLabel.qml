import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ryn.RemoteScreen
import Ryn.Ui

// The bar's statistics button: the connection's dot with the machine's name, the "only this
// application" badge, the session's figures (or, without a session, the state's text) and the link
// it runs on; collapsed, the dot and an info symbol. Clicking it expands or collapses it in every
// window. When the link holds the picture below the quality chosen, a warning after the link says
// so. Where the bar leaves too little room, the name gives way first, then a failure's text
// shortens, then whole figures are left out, the least telling first (FiguresRow); the tool tip
// tells all of it.
Item {
    id: label

    required property RemoteScreenModel model
    required property var t

    readonly property var client: label.model.client
    readonly property bool expanded: label.model.moThongTin

    // How long each figure stays as the room shrinks: the picture's size longest, then its frame
    // rate, the latency and the data rate; the link's path and quality and what the link holds the
    // picture to outlast them all (the held note, which names the size, goes first of the two); the
    // badge outlasts the link.
    readonly property var figureKeeps: ({ size: 4, fps: 3, rate: 1, latency: 2 })
    readonly property var parts: {
        const parts = []
        if (label.client.focusedApp !== "")
            parts.push({ kind: "badge", key: "onlyThis", keep: 6, text: label.t("screen.onlyThis") })
        const figures = label.client.statsFigures
        if (figures.length > 0) {
            figures.forEach(figure => parts.push({
                kind: "figure", key: figure.key, keep: label.figureKeeps[figure.key] ?? 0, text: figure.text
            }))
        } else if (label.client.message !== "") {
            parts.push({ kind: "sentence", key: "message", keep: 0, text: label.client.message })
        }
        if (label.client.linkNote !== "")
            parts.push({ kind: "note", key: "linkNote", keep: 5, text: label.client.linkNote })
        if (label.client.heldNote !== "")
            parts.push({ kind: "warning", key: "heldNote", keep: 5, text: label.client.heldNote })
        return parts
    }
    readonly property bool cut: expandedRow.cut
    readonly property color dotColor: label.model.stateName === "connected" ? Theme.green : Theme.orange

    implicitWidth: (label.expanded ? expandedRow.naturalWidth + 24 : collapsedRow.implicitWidth + 16)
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

    // Where whole figures were left out, the room they leave stays bare.
    Rectangle {
        id: plate
        width: label.expanded ? Math.min(label.width, expandedRow.shownWidth + 24) : label.width
        height: label.height
        radius: 9
        color: Theme.overlayFill
        border.color: Theme.overlayStroke
        border.width: 1
    }

    RowLayout {
        id: collapsedRow
        visible: !label.expanded
        anchors.verticalCenter: parent.verticalCenter
        x: 8
        spacing: 6
        Rectangle {
            implicitWidth: 6
            implicitHeight: 6
            radius: 3
            color: label.dotColor
        }
        Glyph {
            name: "info.circle"
            size: 13
            color: Theme.overlaySecondaryText
        }
    }

    FiguresRow {
        id: expandedRow
        objectName: "expandedStats"
        visible: label.expanded
        anchors.verticalCenter: parent.verticalCenter
        x: 12
        width: Math.max(0, label.width - 24)
        name: label.model.deviceName
        dotColor: label.dotColor
        parts: label.parts
    }

    MouseArea {
        id: area
        anchors.fill: plate
        hoverEnabled: true
        onClicked: {
            label.toggling = true
            toggleEnd.restart()
            label.model.moThongTin = !label.model.moThongTin
        }
    }

    // What was cut short or left out, whole, above what a click does.
    readonly property string wholeLine: [label.model.deviceName]
                                        .concat(label.parts.filter(part => part.kind !== "badge").map(part => part.text))
                                        .join(" · ")
    readonly property string hint: {
        const action = label.t(label.expanded ? "screen.info.hide" : "screen.info.show")
        return label.expanded && label.cut ? label.wholeLine + "\n" + action : action
    }
    ToolTip.visible: area.containsMouse
    ToolTip.delay: 600
    ToolTip.text: label.hint
}
