/*
 * Maps a snap name to its index and an index to a frame inside a screen's usable area, using
 * halves, quarters, the whole area or a centred box.
 */
#include "host/control/snap_position.h"

#include <QStringList>

namespace ryn {

QRectF SnapPosition::frame(int index, const QRectF& area)
{
    const double x = area.x();
    const double y = area.y();
    const double w = area.width();
    const double h = area.height();
    const double midX = x + w / 2;
    const double midY = y + h / 2;
    switch (index) {
    case left: return {x, y, w / 2, h};
    case right: return {midX, y, w / 2, h};
    case top: return {x, y, w, h / 2};
    case bottom: return {x, midY, w, h / 2};
    case topLeft: return {x, y, w / 2, h / 2};
    case topRight: return {midX, y, w / 2, h / 2};
    case bottomLeft: return {x, midY, w / 2, h / 2};
    case bottomRight: return {midX, midY, w / 2, h / 2};
    case full: return area;
    // The centre box is 70% wide and 80% tall around the midpoint, e.g. for (0, 25, 1440, 875) it
    // is (216, 112.5, 1008, 700). An index outside the enum gives an empty rect, which
    // snapFocusedWindow refuses.
    case center: return {midX - 0.35 * w, midY - 0.4 * h, 0.7 * w, 0.8 * h};
    default: return {};
    }
}

std::optional<int> snapPositionIndex(const QString& to)
{
    // The order must match SnapPosition::Index, since the list position is returned as the index.
    static const QStringList names {"left",    "right",      "top",         "bottom", "topLeft",
                                    "topRight", "bottomLeft", "bottomRight", "full",   "center"};
    const qsizetype index = names.indexOf(to);
    if (index < 0)
        return std::nullopt;
    return static_cast<int>(index);
}

} // namespace ryn
