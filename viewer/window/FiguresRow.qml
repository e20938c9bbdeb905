import QtQuick
import Ryn.Ui

// A status dot, a name and the parts that follow it on one line, each after a "·" (a badge
// without one), in the room the row is given. A figure, a note of figures and a badge are shown
// whole or left out, never cut: where the room is short, the name gives way first (down to 40
// pixels), then a sentence (a failure) shortens, then the parts are left out, those with the
// lowest `keep` first (of two alike, the later one). Whatever room is left is the name's, unless
// it is too little to show any of it.
//
// `parts`: a list of { key, text, keep, kind }, kind one of "figure" (monospaced), "note",
// "sentence" (may shorten with an ellipsis) or "badge"; each part is the child "stats:" + key.
Item {
    id: row

    property string name
    property color dotColor: Theme.orange
    property var parts: []

    // The whole line, what of the room it takes, and whether the room cut or left out any of it.
    readonly property real naturalWidth: row.dotRoom + row.nameNatural
                                         + row.partNatural.reduce((sum, width, i) => sum + width + row.extra(row.parts[i]), 0)
    readonly property real shownWidth: Math.min(row.width, row.arrangement.used)
    readonly property bool cut: row.arrangement.name < row.nameNatural
                                || row.arrangement.widths.some((width, i) => width < row.partNatural[i])

    readonly property real gap: 7
    readonly property real dotRoom: 6 + row.gap
    readonly property real separatorWidth: Math.ceil(separatorProbe.implicitWidth)
    readonly property real nameNatural: Math.ceil(nameText.implicitWidth)
    // Each part's text as drawn, whole: its delegate measures it whether shown or not. The count of
    // delegates made is read so that new ones are measured.
    property int partsMade: 0
    readonly property var partNatural: {
        const made = row.partsMade
        return row.parts.map((part, i) => partRepeater.itemAt(i)?.naturalWidth ?? 0)
    }

    // What a part costs besides its text: the gap before it and, but for a badge, its separator and
    // the gap after that.
    function extra(part) {
        return part.kind === "badge" ? row.gap : row.separatorWidth + 2 * row.gap
    }

    // The name's width and each part's (0: left out).
    readonly property var arrangement: {
        const room = row.width
        const entries = row.parts.map((part, i) => ({
            index: i,
            keep: part.keep,
            width: row.partNatural[i],
            least: part.kind === "sentence" ? Math.min(row.partNatural[i], 80) : row.partNatural[i],
            extra: row.extra(part)
        }))
        let shown = entries
        const used = () => shown.reduce((sum, entry) => sum + entry.width + entry.extra, row.dotRoom)
        const nameLeast = Math.min(row.nameNatural, 40)
        for (const entry of shown) {
            const over = used() + nameLeast - room
            if (over > 0 && entry.least < entry.width)
                entry.width = Math.max(entry.least, entry.width - over)
        }
        const leastKept = entries.slice().sort((a, b) => a.keep - b.keep || b.index - a.index)
        for (const entry of leastKept) {
            if (used() + nameLeast <= room)
                break
            shown = shown.filter(other => other !== entry)
        }
        const widths = row.parts.map(() => 0)
        for (const entry of shown)
            widths[entry.index] = entry.width
        // A name given only a sliver of room would show a stray mark: it is left out instead.
        const nameRoom = Math.min(row.nameNatural, room - used())
        const name = nameRoom >= Math.min(row.nameNatural, 24) ? nameRoom : 0
        return { name: name, widths: widths, used: used() + name }
    }

    implicitWidth: row.naturalWidth
    implicitHeight: line.implicitHeight

    component Separator: UiText {
        text: "·"
        font.pixelSize: 11
        color: Theme.overlayQuaternary
    }

    Separator {
        id: separatorProbe
        visible: false
    }

    Row {
        id: line
        anchors.verticalCenter: parent.verticalCenter
        spacing: row.gap
        clip: true
        width: row.width

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: row.dotColor
        }
        UiText {
            id: nameText
            objectName: "statsName"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.arrangement.name > 0
            width: row.arrangement.name
            text: row.name
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.overlayText
        }
        Repeater {
            id: partRepeater
            model: row.parts
            onItemAdded: row.partsMade += 1
            onItemRemoved: row.partsMade += 1
            Item {
                id: part
                required property var modelData
                required property int index
                readonly property bool badge: part.modelData.kind === "badge"
                readonly property real naturalWidth: Math.ceil(partText.implicitWidth) + (part.badge ? 10 : 0)
                readonly property real textWidth: row.arrangement.widths[part.index] ?? 0
                objectName: "stats:" + part.modelData.key
                anchors.verticalCenter: parent.verticalCenter
                visible: part.textWidth > 0
                width: part.badge ? part.textWidth : row.separatorWidth + row.gap + part.textWidth
                height: Math.max(partText.implicitHeight, 16)

                Separator {
                    visible: !part.badge
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    visible: part.badge
                    anchors.verticalCenter: parent.verticalCenter
                    width: part.textWidth
                    height: partText.implicitHeight + 2
                    radius: height / 2
                    color: Qt.rgba(Theme.brandBlue.r, Theme.brandBlue.g, Theme.brandBlue.b, 0.18)
                }
                UiText {
                    id: partText
                    objectName: "statsText"
                    anchors.verticalCenter: parent.verticalCenter
                    x: part.badge ? 5 : row.separatorWidth + row.gap
                    width: Math.max(0, part.badge ? part.textWidth - 10 : part.textWidth)
                    horizontalAlignment: part.badge ? Text.AlignHCenter : Text.AlignLeft
                    text: part.modelData.text
                    elide: part.modelData.kind === "sentence" ? Text.ElideRight : Text.ElideNone
                    maximumLineCount: 1
                    font.family: part.modelData.kind === "figure" || part.modelData.kind === "sentence"
                                 ? Theme.monoFamily : Theme.fontFamily
                    font.pixelSize: part.modelData.kind === "figure" || part.modelData.kind === "sentence" ? 11 : 10
                    font.weight: part.badge ? Font.Medium : Font.Normal
                    color: part.badge ? Theme.brandBlue
                         : part.modelData.kind === "note" ? Theme.overlayTertiaryText : Theme.overlaySecondaryText
                }
            }
        }
    }
}
