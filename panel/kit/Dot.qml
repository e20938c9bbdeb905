import QtQuick
import Qt5Compat.GraphicalEffects
import Ryn.Ui

// A small filled circle with a glow of `glowColor` around it (none while transparent); the glow
// reaches beyond the dot's own size.
Item {
    id: root

    property real size: 7
    property color color: Theme.secondaryText
    property color glowColor: "transparent"

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        color: root.color
        visible: root.glowColor.a === 0 || !glow.drawn
    }

    DropShadow {
        id: glow
        // The software renderer runs no shaders: there the dot is drawn plain.
        readonly property bool drawn: GraphicsInfo.api !== GraphicsInfo.Software
        anchors.fill: parent
        visible: root.glowColor.a > 0 && drawn
        source: disc
        color: root.glowColor
        radius: 3
        samples: 7
        horizontalOffset: 0
        verticalOffset: 0
        transparentBorder: true
    }
}
