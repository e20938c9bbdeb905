#pragma once

#include <QMutex>
#include <QRect>

#include <functional>
#include <optional>

namespace ryn {

// The one application window a capture shows, and its frame on the desktop as last read from the
// window system. The input path asks for the frame for every pointer event; the window system is
// asked at most once per refresh interval. Safe to use from several threads.
class CapturedWindow {
public:
    static constexpr double refreshSeconds = 0.1;

    // Reads a window's frame now; nothing when the window is gone or unreadable.
    using FrameQuery = std::function<std::optional<QRect>(quint32 windowID)>;

    void set(quint32 windowID, QRect frame);
    void clear();

    // The frame, re-read when the last reading is older than the refresh interval; a window that
    // cannot be read keeps its last known frame. Nothing while no window is captured.
    std::optional<QRect> currentFrame(double now, const FrameQuery& query);

private:
    mutable QMutex windowLock_;
    std::optional<QRect> capturedWindowFrame_;
    std::optional<quint32> capturedWindowID_;
    double lastFrameCheck_ = 0;
};

} // namespace ryn
