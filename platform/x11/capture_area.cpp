/*
 * Turns a remote pointer's fractions of the picture into screen pixels of the capture area.
 * pointAt places an absolute position and movedBy shifts a known point; both hand their result to
 * pixelWithin, which pins it between the area's first and last pixel.
 */
#include "platform/x11/capture_area.h"

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

// `value` is finite and the range is ordered, so the clamped number always fits an int.
int pixelWithin(double value, int first, int last)
{
    return static_cast<int>(std::clamp(value, double(first), double(last)));
}

} // namespace

std::optional<QPoint> CaptureArea::pointAt(const QRect& area, double x, double y)
{
    if (area.isEmpty() || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    const double fx = std::clamp(x, 0.0, 1.0);
    const double fy = std::clamp(y, 0.0, 1.0);
    // The right and bottom of a QRect are its last pixels, so a fraction of 1 pins back inside: in
    // a window at (100, 50) sized 400×300, x = 1 gives floor(100 + 400) = 500, and the clamp gives
    // 499.
    return QPoint(pixelWithin(std::floor(area.left() + fx * area.width()), area.left(), area.right()),
                  pixelWithin(std::floor(area.top() + fy * area.height()), area.top(), area.bottom()));
}

std::optional<QPoint> CaptureArea::movedBy(const QRect& area, QPoint from, double dx, double dy)
{
    if (area.isEmpty() || !std::isfinite(dx) || !std::isfinite(dy))
        return std::nullopt;
    // A huge dx times the width can overflow to infinity; the clamp still lands it on the nearest
    // edge.
    return QPoint(pixelWithin(from.x() + std::round(dx * area.width()), area.left(), area.right()),
                  pixelWithin(from.y() + std::round(dy * area.height()), area.top(), area.bottom()));
}

} // namespace ryn
