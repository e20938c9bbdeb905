#pragma once

#include "platform/x11/window_control.h"

#include <QPointF>
#include <QRect>
#include <QSizeF>

#include <chrono>
#include <functional>
#include <optional>

namespace ryn {

struct WindowSnapperTiming {
    // Steps closer together than this keep working on the same window with the cached geometry.
    double cacheLifetime = 0.35;
    // The real geometry is read back at most this often while steps keep coming.
    double readBackInterval = 0.5;
    // How long a read-back waits for the window manager to carry out the last step, and a snap
    // for a maximised window to be restored.
    std::chrono::milliseconds settleWait {100};
};

// The focused window last moved or resized, with its frame as last read or set.
struct FocusedWindowCache {
    XWindow window = 0;
    QPointF position;
    QSizeF size;
    double lastUse = 0;      // seconds of the monotonic clock
    double lastReadBack = 0; // 0: never
};

// Snaps, moves and resizes the focused window of this desktop for the viewer's toolbar, on the
// main thread. Geometry is the window's frame, decorations included; the usable area of a screen
// leaves out panels and docks (_NET_WORKAREA).
class WindowSnapper {
public:
    using Clock = std::function<double()>;

    static WindowSnapper& shared();
    explicit WindowSnapper(WindowSnapperTiming timing = {}, Clock clock = monotonicSeconds);

    // The usable area of the display's screen (of the main screen with none given), in root
    // coordinates; none when the display is not lit.
    std::optional<QRect> visibleFrameTopLeft(std::optional<quint32> display);
    // The active window; 0 for none.
    XWindow focusedWindow();

    // Puts the focused window at a snap place of the display. False when there is no focused
    // window, the display is unknown, or the window refuses its new frame.
    bool snapFocusedWindow(int index, std::optional<quint32> display);
    bool moveFocusedWindow(double dx, double dy);
    // Never makes the window smaller than 240 x 160.
    bool resizeFocusedWindow(double dw, double dh);
    void resetFocusedWindowCache();

    const FocusedWindowCache& cache() const { return cache_; }

    static double monotonicSeconds();

private:
    XWindow cachedFocusedWindow();
    void leaveFixedStates(WindowControl& windows, XWindow window);
    void readBack(WindowControl::Watch& watch, WindowControl& windows);
    bool applyStep(bool move);

    WindowSnapperTiming timing_;
    Clock clock_;
    FocusedWindowCache cache_;
};

} // namespace ryn
