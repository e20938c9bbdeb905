/*
 * Places the host's picture inside a view, maps view points to fractions of that picture and
 * rounds its device-pixel width for the host. The functions keep no state, and videoRect's result
 * is the picture the other two take.
 */
#include "viewer/window/video_geometry.h"

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

// NaN and infinities fail isfinite, and zero or negative sides fail the second test.
bool usable(double side)
{
    return std::isfinite(side) && side > 0;
}

} // namespace

QRectF VideoGeometry::videoRect(QSizeF remoteSize, QSizeF bounds, KieuVuaKhung::Kind mode)
{
    const QRectF whole(QPointF(0, 0), bounds);
    if (!usable(remoteSize.width()) || !usable(remoteSize.height()) || !usable(bounds.width())
        || !usable(bounds.height()))
        return whole;
    // Each side is clamped separately, so an extreme aspect changes: 1000 by 1e9 becomes 1000 by
    // 65536.
    const double width = std::min(remoteSize.width(), largestSide);
    const double height = std::min(remoteSize.height(), largestSide);
    // 1920x1080 in 1280x800 scales by 1280/1920, giving 1280x720. Frame fit also tries 800/1080
    // and keeps the smaller scale.
    double scale = bounds.width() / width;
    if (mode == KieuVuaKhung::vuaKhung)
        scale = std::min(scale, bounds.height() / height);
    const QSizeF size(width * scale, height * scale);
    // Half the leftover space on each side. In width fit, a taller picture gets a negative y.
    return QRectF(QPointF((bounds.width() - size.width()) * 0.5, (bounds.height() - size.height()) * 0.5), size);
}

std::optional<QPointF> VideoGeometry::normalisedPoint(QPointF point, const QRectF& picture)
{
    if (!(picture.width() > 0) || !(picture.height() > 0))
        return std::nullopt;
    if (point.x() < picture.left() || point.x() >= picture.right() || point.y() < picture.top()
        || point.y() >= picture.bottom())
        return std::nullopt;
    return QPointF((point.x() - picture.left()) / picture.width(), (point.y() - picture.top()) / picture.height());
}

int VideoGeometry::reportedWidth(const QRectF& picture, double devicePixelRatio)
{
    const double width = picture.width() * devicePixelRatio;
    // The clamp to 0 through 262144 keeps lround's result within int. A non-finite width reports
    // 0.
    return std::isfinite(width) ? int(std::lround(std::clamp(width, 0.0, largestSide * 4))) : 0;
}

} // namespace ryn
