import QtQuick
import Ryn.Ui

// One role of the picker as a large button: its badge, title and description, and a chevron.
Item {
    id: root

    property string icon
    property string title
    property string detail

    signal clicked()

    implicitWidth: 24 + badge.width + 12 + titleText.implicitWidth + 16 + chevron.width
    implicitHeight: Math.max(badge.height, texts.height) + 24

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Theme.alpha(Theme.primaryText, 0.05)
        border.color: Theme.alpha(Theme.primaryText, 0.07)
        border.width: 1
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }

    IconBadge {
        id: badge
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        systemName: root.icon
        color: Theme.brandBlue
        size: 38
    }

    Column {
        id: texts
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        UiText {
            id: titleText
            objectName: "choiceTitle"
            width: parent.width
            text: root.title
            font.pixelSize: 13
            font.weight: Font.Bold
            elide: Text.ElideRight
        }

        UiText {
            width: parent.width
            text: root.detail
            color: Theme.secondaryText
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }

    Glyph {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.right"
        size: 11
        color: Theme.tertiaryText
    }
}
