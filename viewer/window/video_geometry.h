#pragma once

#include "viewer/window/kieu_vua_khung.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace ryn {

// Where a remote picture lies in its view and how view points map onto the host's screen, in the
// view's top-down coordinates.
struct VideoGeometry {
    // Larger host sides than this are taken as this: no screen is that large, and the picture's
    // rectangle stays within what the scene graph's single-precision coordinates hold.
    static constexpr double largestSide = 65536;

    // The picture's rectangle in a view of `bounds`: the host's screen scaled to the view's width
    // (and, fitting the frame, no taller than the view), aspect kept, centred. A host size that is
    // not a positive number on both sides gives the whole view.
    static QRectF videoRect(QSizeF remoteSize, QSizeF bounds, KieuVuaKhung::Kind mode);

    // The point as a fraction of the picture from its top-left corner: left and top edges inside,
    // right and bottom edges outside. Nothing outside the picture or for an empty one.
    static std::optional<QPointF> normalisedPoint(QPointF point, const QRectF& picture);

    // The picture's width in device pixels as the host is told it: the nearest whole number,
    // halves away from zero.
    static int reportedWidth(const QRectF& picture, double devicePixelRatio);
};

} // namespace ryn
