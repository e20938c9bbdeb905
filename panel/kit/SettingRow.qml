import QtQuick
import Ryn.Ui

// A row of the settings: a symbol on a small rounded badge (brand blue while `active`, grey
// otherwise), the title on up to two lines and, when given, the whole subtitle. The caller's control
// sits at the trailing end of the title line, or, with `wideControl`, on a line of its own below,
// lined up with the title.
Item {
    id: root

    property string icon
    property string title
    // Left out when empty.
    property string subtitle
    property bool active: false
    property bool wideControl: false
    default property alias control: controlSlot.data

    readonly property color iconTint: active ? Theme.brandBlue : Theme.secondaryText
    // The control's room at the end of the header line.
    readonly property real inlineControlWidth: wideControl ? 0 : controlSlot.implicitWidth + 8

    implicitWidth: 24 + 26 + 11 + titleText.implicitWidth + inlineControlWidth
    implicitHeight: header.height + (wideControl ? 8 + controlSlot.height : 0) + 20

    Item {
        id: header
        x: 12
        y: 10
        width: root.width - 24
        height: Math.max(badge.height, texts.height, root.wideControl ? 0 : controlSlot.height)

        Rectangle {
            id: badge
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            radius: 7
            color: Theme.alpha(root.iconTint, root.active ? 0.16 : 0.1)

            Glyph {
                anchors.centerIn: parent
                name: root.icon
                size: 13
                color: root.iconTint
            }
        }

        Column {
            id: texts
            anchors.left: badge.right
            anchors.leftMargin: 11
            anchors.right: parent.right
            anchors.rightMargin: root.inlineControlWidth
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            UiText {
                id: titleText
                width: parent.width
                text: root.title
                font.pixelSize: 13
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            UiText {
                width: parent.width
                visible: root.subtitle !== ""
                text: root.subtitle
                color: Theme.secondaryText
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }
        }
    }

    // At the end of the header line, or below it indented to the title (the badge's 26 and the
    // header's spacing of 11).
    Slot {
        id: controlSlot
        x: root.wideControl ? 12 + 37 : root.width - 12 - width
        y: root.wideControl ? header.y + header.height + 8 : header.y + (header.height - height) / 2
        width: root.wideControl ? root.width - 24 - 37 : implicitWidth
    }
}
