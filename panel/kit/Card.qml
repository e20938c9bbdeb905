import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Ryn.Ui

// A group of rows on a faint rounded surface (radius 14) with a thin border. The content is a
// column, leading-aligned, inset by `padding`; the card is as wide as its parent gives it.
Item {
    id: root

    property real padding: 12
    property color border: Theme.alpha(Theme.primaryText, 0.07)
    // The surface and border; an ExpandableCard that is not framed leaves them out.
    property bool chrome: true
    default property alias content: column.data

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding

    // What the rows draw at the corners stays inside the rounded surface, where the scene graph
    // runs shaders; the software renderer, which has none, draws the card unmasked.
    layer.enabled: chrome && GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: OpacityMask {
        maskSource: Rectangle {
            width: root.width
            height: root.height
            radius: 14
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: root.chrome
        radius: 14
        color: Theme.alpha(Theme.primaryText, 0.07)
        border.color: root.border
        border.width: 1
    }

    ColumnLayout {
        id: column
        x: root.padding
        y: root.padding
        width: root.width - 2 * root.padding
        spacing: 0
    }
}
