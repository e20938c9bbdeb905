#pragma once

#include "host/capture/shareable_content.h"

#include <QSize>
#include <QSizeF>

#include <optional>

namespace ryn {

// What one capture start takes: the display list as the encoder keeps it, the display, and the
// application's window when one qualifies, with the sizes before and after scaling.
struct CapturePlan {
    // Windows this small in either direction are never chosen.
    static constexpr int smallestWindowSide = 80;

    QList<quint32> displayIDs;
    qint64 currentDisplayIndex = 0;
    ShareableDisplay display;
    std::optional<ShareableWindow> window;
    QSizeF sourceSize;
    QSize outputSize;

    // Nothing when the content holds no display. The display is the one asked for, else the main
    // one, else the first; the window is the largest qualifying one of `focusedApp`, the first of
    // equal ones.
    static std::optional<CapturePlan> choose(const ShareableContent& content, std::optional<quint32> displayID,
                                             const std::optional<QString>& focusedApp, qint64 widthCap);

    // The source scaled down (never up) to the width cap, each side truncated and made even.
    static QSize outputSizeFor(QSizeF source, qint64 widthCap);

    // The displays' IDs, the main display first, the others in the content's order.
    static QList<quint32> orderedDisplayIDs(const ShareableContent& content);
};

} // namespace ryn
