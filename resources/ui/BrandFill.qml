import QtQuick
import QtQuick.Shapes
import Ryn.Ui

// The brand gradient filling the item, its corners rounded by `radius` (a capsule when the radius
// is half the height).
Shape {
    id: root

    property real radius: 0

    readonly property real cornerRadius: Math.max(0, Math.min(radius, width / 2, height / 2))

    // Multisampled, so that rounded corners are smooth.
    layer.enabled: cornerRadius > 0
    layer.samples: 4

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: LinearGradient {
            x1: 0
            y1: 0
            x2: root.width
            y2: root.height
            GradientStop { position: 0; color: Theme.brandBlue }
            GradientStop { position: 1; color: Theme.brandViolet }
        }
        PathSvg { path: root.outline(root.width, root.height, root.cornerRadius) }
    }

    function outline(w, h, r) {
        if (r <= 0)
            return `M 0 0 H ${w} V ${h} H 0 Z`
        const corner = `A ${r} ${r} 0 0 1`
        return `M ${r} 0 H ${w - r} ${corner} ${w} ${r} V ${h - r} ${corner} ${w - r} ${h} `
             + `H ${r} ${corner} 0 ${h - r} V ${r} ${corner} ${r} 0 Z`
    }
}
