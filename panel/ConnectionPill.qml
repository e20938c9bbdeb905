import QtQuick
import QtQuick.Layouts
import Ryn.Panel
import Ryn.Ui

// The pairing link's state in the header: a dot (glowing while online) and its word, on a capsule
// of its tint: grey while off, orange while connecting, green online, red once failed (the reason
// of a failure is not shown).
Rectangle {
    id: root

    property QtObject relay

    readonly property color tint: {
        switch (status.tone) {
        case LinkStatus.Warning:
            return Theme.orange
        case LinkStatus.Good:
            return Theme.green
        case LinkStatus.Bad:
            return Theme.red
        }
        return Theme.secondaryText
    }
    readonly property string text: L10n.t(status.textKey)

    implicitWidth: line.implicitWidth + 18
    implicitHeight: line.implicitHeight + 8
    radius: height / 2
    color: Theme.alpha(tint, 0.14)
    border.color: Theme.alpha(tint, 0.25)
    border.width: 1

    LinkStatus {
        id: status
        relay: root.relay
    }

    RowLayout {
        id: line
        anchors.centerIn: parent
        spacing: 5

        Dot {
            objectName: "pillDot"
            size: 7
            color: root.tint
            glowColor: status.online ? Theme.alpha(root.tint, 0.8) : "transparent"
        }

        UiText {
            objectName: "pillText"
            text: root.text
            color: root.tint
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }
}
