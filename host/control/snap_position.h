#pragma once

#include <QRectF>
#include <QString>

#include <optional>

namespace ryn {

// The ten places the viewer's toolbar can snap the focused window to, by the name the
// windowCommand message carries and by index.
struct SnapPosition {
    enum Index {
        left,
        right,
        top,
        bottom,
        topLeft,
        topRight,
        bottomLeft,
        bottomRight,
        full,
        center,
    };

    // The frame for that place within the usable area of a screen (y grows downwards).
    static QRectF frame(int index, const QRectF& area);
};

// The index of a snap name, matched exactly (case-sensitive); none for any other text.
std::optional<int> snapPositionIndex(const QString& to);

} // namespace ryn
