import QtQuick
import QtQuick.Controls
import Ryn.Ui

// A small square button of an application row: a tinted symbol on a faint tile, its help on hover.
Item {
    id: badge

    property string icon
    property color tint: Theme.overlaySecondaryText
    property string hint

    signal clicked()

    implicitWidth: 24
    implicitHeight: 24

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Qt.rgba(Theme.overlayQuaternary.r, Theme.overlayQuaternary.g, Theme.overlayQuaternary.b, Theme.overlayQuaternary.a * 0.5)
    }
    Glyph {
        anchors.centerIn: parent
        name: badge.icon
        size: 14
        color: badge.tint
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: badge.clicked()
    }

    ToolTip.visible: area.containsMouse && badge.hint !== ""
    ToolTip.delay: 600
    ToolTip.text: badge.hint
}
