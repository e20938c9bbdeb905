#pragma once

#include <QPoint>
#include <QRect>

#include <optional>

namespace ryn {

// A remote pointer names places as fractions of the picture it sees; the picture shows the capture
// area: one captured window's frame, or a whole display's rectangle on the X screen. These turn
// such fractions into screen pixels, always inside the area. Numbers that are not finite give
// nothing; any finite number is clamped before it becomes a pixel.
struct CaptureArea {
    // The pixel at (x, y) from the area's top-left corner, 0 to 1 across it; values outside that
    // range land on the nearest edge. Nothing for an empty area.
    static std::optional<QPoint> pointAt(const QRect& area, double x, double y);
    // `from` moved by fractions of the area's width and height (whole pixels, halves rounded away
    // from zero), held inside the area.
    static std::optional<QPoint> movedBy(const QRect& area, QPoint from, double dx, double dy);
};

} // namespace ryn
