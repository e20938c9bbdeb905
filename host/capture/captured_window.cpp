/*
 * Keeps the captured window's ID and a cached frame under one mutex. The frame is refreshed
 * through a caller-supplied query at most once per refreshSeconds.
 */
#include "host/capture/captured_window.h"

namespace ryn {

void CapturedWindow::set(quint32 windowID, QRect frame)
{
    QMutexLocker lock(&windowLock_);
    capturedWindowID_ = windowID;
    capturedWindowFrame_ = frame;
    // Zeroing the check time makes the next currentFrame query at once, for any now above
    // refreshSeconds.
    lastFrameCheck_ = 0;
}

void CapturedWindow::clear()
{
    QMutexLocker lock(&windowLock_);
    capturedWindowID_.reset();
    capturedWindowFrame_.reset();
    lastFrameCheck_ = 0;
}

std::optional<QRect> CapturedWindow::currentFrame(double now, const FrameQuery& query)
{
    std::optional<quint32> id;
    std::optional<QRect> cached;
    {
        QMutexLocker lock(&windowLock_);
        id = capturedWindowID_;
        cached = capturedWindowFrame_;
        if (now - lastFrameCheck_ <= refreshSeconds)
            return cached;
        // The check time advances before the query, so callers arriving within the interval get
        // the cache instead of querying too.
        lastFrameCheck_ = now;
    }
    if (!id)
        return cached;
    // Asked outside the lock: the window system may be slow to answer.
    const std::optional<QRect> frame = query(*id);
    if (!frame || frame->width() <= 1 || frame->height() <= 1)
        return cached;
    QMutexLocker lock(&windowLock_);
    // The frame is stored only if the same window is still captured, so a set or clear made during
    // the query wins. This call still returns what it read.
    if (capturedWindowID_ == id)
        capturedWindowFrame_ = frame;
    return frame;
}

} // namespace ryn
