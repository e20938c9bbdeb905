import QtQuick
import Ryn.Ui

// A list row: a badge of the symbol in its tint, the title and, when given, a subtitle of at
// most two lines (in the digits' font when `monoSubtitle`), then the caller's trailing view at
// the trailing edge.
Item {
    id: root

    property string icon
    property color tint: Theme.brandBlue
    property string title
    // Left out when empty.
    property string subtitle
    property bool monoSubtitle: false
    default property alias trailing: trailingSlot.data

    implicitWidth: 24 + badge.width + 10 + titleText.implicitWidth + 18
                   + trailingSlot.implicitWidth
    implicitHeight: Math.max(badge.height, texts.height, trailingSlot.height) + 18

    IconBadge {
        id: badge
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        systemName: root.icon
        color: root.tint
        size: 28
    }

    Column {
        id: texts
        anchors.left: badge.right
        anchors.leftMargin: 10
        anchors.right: trailingSlot.left
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1

        UiText {
            id: titleText
            width: parent.width
            text: root.title
            font.pixelSize: 13
            font.weight: Font.Medium
            elide: Text.ElideRight
        }

        UiText {
            width: parent.width
            visible: root.subtitle !== ""
            text: root.subtitle
            color: Theme.secondaryText
            font.family: root.monoSubtitle ? Theme.monoFamily : Theme.fontFamily
            font.pixelSize: 11
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    Slot {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: implicitWidth
    }
}
