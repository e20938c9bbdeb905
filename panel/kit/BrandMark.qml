import QtQuick
import Qt5Compat.GraphicalEffects
import Ryn.Panel
import Ryn.Ui

// The application's icon, `size` square, its corners rounded by 22 % of the size, on a soft
// shadow of the brand blue. Until the application carries an icon, a mark in the brand gradient
// stands in for it.
Item {
    id: root

    property real size: 28

    implicitWidth: size
    implicitHeight: size

    // The software renderer runs no shaders: there the mark has no shadow.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: DropShadow {
        color: Theme.alpha(Theme.brandBlue, 0.3)
        radius: 3
        samples: 7
        horizontalOffset: 0
        verticalOffset: 1
        transparentBorder: true
    }

    BrandFill {
        anchors.fill: parent
        radius: root.size * 0.22
        visible: !icon.available

        Glyph {
            anchors.centerIn: parent
            name: "macmini.fill"
            size: root.size * 0.56
            color: Theme.white
        }
    }

    ApplicationIcon {
        id: icon
        anchors.fill: parent
        radius: root.size * 0.22
        visible: available
    }
}
