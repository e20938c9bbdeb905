#include "host/control/window_snapper.h"

#include "host/control/snap_position.h"
#include "platform/desktop/workspace.h"
#include "platform/x11/randr_layout.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

constexpr double minimumWidth = 240;
constexpr double minimumHeight = 160;

// Rounds the edges, not the size, so that neighbouring snap places meet without a gap.
QRect pixelFrame(const QRectF& frame)
{
    const int left = qRound(frame.left());
    const int top = qRound(frame.top());
    return QRect(left, top, qRound(frame.right()) - left, qRound(frame.bottom()) - top);
}

// X keeps positions and sizes in 16 bits; steps from a viewer are held inside that range, so
// no sum of steps can overflow a conversion or wrap around on the wire.
constexpr double coordinateLimit = 32767;

QPointF clampedPoint(QPointF point)
{
    return QPointF(std::clamp(point.x(), -coordinateLimit, coordinateLimit),
                   std::clamp(point.y(), -coordinateLimit, coordinateLimit));
}

QSizeF clampedSize(QSizeF size)
{
    return QSizeF(std::clamp(size.width(), minimumWidth, coordinateLimit),
                  std::clamp(size.height(), minimumHeight, coordinateLimit));
}

bool finiteStep(double a, double b)
{
    return std::isfinite(a) && std::isfinite(b);
}

QPoint pixelPoint(QPointF point)
{
    return QPoint(qRound(point.x()), qRound(point.y()));
}

QSize pixelSize(QSizeF size)
{
    return QSize(qRound(size.width()), qRound(size.height()));
}

} // namespace

WindowSnapper& WindowSnapper::shared()
{
    static WindowSnapper snapper;
    return snapper;
}

WindowSnapper::WindowSnapper(WindowSnapperTiming timing, Clock clock) : timing_(timing), clock_(std::move(clock)) {}

double WindowSnapper::monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<QRect> WindowSnapper::visibleFrameTopLeft(std::optional<quint32> display)
{
    const auto connection = Workspace::shared().connection();
    const std::optional<RandrLayout> layout = connection ? RandrLayout::read(*connection->display) : std::nullopt;
    const auto screen = layout ? layout->screenFor(display) : std::nullopt;
    if (!screen)
        return std::nullopt;
    const std::optional<QRect> workArea = connection->ewmh->workArea();
    const QRect usable = workArea ? screen->bounds.intersected(*workArea) : QRect();
    return usable.isEmpty() ? screen->bounds : usable;
}

XWindow WindowSnapper::focusedWindow()
{
    Ewmh* ewmh = Workspace::shared().ewmh();
    return ewmh ? ewmh->activeWindow() : 0;
}

bool WindowSnapper::snapFocusedWindow(int index, std::optional<quint32> display)
{
    const XWindow window = focusedWindow();
    if (window == 0)
        return false;
    const std::optional<QRect> area = visibleFrameTopLeft(display);
    if (!area)
        return false;
    const QRect frame = pixelFrame(SnapPosition::frame(index, QRectF(*area)));
    if (frame.isEmpty())
        return false;
    const auto connection = Workspace::shared().connection();
    if (!connection)
        return false;
    leaveFixedStates(*connection->windows, window);
    return connection->windows->setFrame(window, frame) == 0;
}

void WindowSnapper::leaveFixedStates(WindowControl& windows, XWindow window)
{
    // A maximised or full-screen window stays where it is, whatever it is asked. Its decorations
    // come back when it leaves that state, and the new frame can only be worked out once the
    // window manager has published them.
    const bool fullScreen = windows.isFullScreen(window);
    const bool maximised = windows.isMaximised(window);
    if (!fullScreen && !maximised)
        return;
    WindowControl::Watch watch(windows, window);
    if (fullScreen)
        windows.leaveFullScreen(window);
    if (maximised)
        windows.leaveMaximised(window);
    watch.waitForProperty("_NET_FRAME_EXTENTS", timing_.settleWait);
}

XWindow WindowSnapper::cachedFocusedWindow()
{
    const double now = clock_();
    if (cache_.window != 0 && now - cache_.lastUse < timing_.cacheLifetime) {
        cache_.lastUse = now;
        return cache_.window;
    }
    cache_.window = 0;
    const XWindow window = focusedWindow();
    if (window == 0)
        return 0;
    // Without its real frame a step would start from a made-up one: the step fails instead.
    const auto connection = Workspace::shared().connection();
    const std::optional<QRect> frame = connection ? connection->windows->frame(window) : std::nullopt;
    if (!frame)
        return 0;
    cache_.window = window;
    cache_.position = frame->topLeft();
    cache_.size = frame->size();
    cache_.lastUse = now;
    return window;
}

bool WindowSnapper::moveFocusedWindow(double dx, double dy)
{
    if (!finiteStep(dx, dy) || cachedFocusedWindow() == 0)
        return false;
    cache_.position = clampedPoint(cache_.position + QPointF(dx, dy));
    return applyStep(true);
}

bool WindowSnapper::resizeFocusedWindow(double dw, double dh)
{
    if (!finiteStep(dw, dh) || cachedFocusedWindow() == 0)
        return false;
    cache_.size = clampedSize(cache_.size + QSizeF(dw, dh));
    return applyStep(false);
}

bool WindowSnapper::applyStep(bool move)
{
    const auto connection = Workspace::shared().connection();
    if (!connection) {
        resetFocusedWindowCache();
        return false;
    }
    WindowControl* windows = connection->windows.get();
    const XWindow window = cache_.window;
    WindowControl::Watch watch(*windows, window);
    const int error = move ? windows->setPosition(window, pixelPoint(cache_.position))
                           : windows->setSize(window, pixelSize(cache_.size));
    if (error != 0) {
        resetFocusedWindowCache();
        return false;
    }
    const double now = clock_();
    if (now - cache_.lastReadBack > timing_.readBackInterval) {
        cache_.lastReadBack = now;
        readBack(watch, *windows);
    }
    return true;
}

void WindowSnapper::readBack(WindowControl::Watch& watch, WindowControl& windows)
{
    // The window manager carries requests out on its own time: reading at once would take back
    // the step just made. The frame is read again as it changes until it is the one asked for, or
    // the window manager has had time enough to settle on another.
    const QRect wanted(pixelPoint(cache_.position), pixelSize(cache_.size));
    const QDeadlineTimer deadline(timing_.settleWait);
    std::optional<QRect> frame = windows.frame(cache_.window);
    while (frame && *frame != wanted && !deadline.hasExpired()) {
        watch.waitForConfigure(std::chrono::milliseconds(deadline.remainingTime()));
        frame = windows.frame(cache_.window);
    }
    if (frame) {
        cache_.position = frame->topLeft();
        cache_.size = frame->size();
    }
}

void WindowSnapper::resetFocusedWindowCache()
{
    cache_.window = 0;
    cache_.lastReadBack = 0;
}

} // namespace ryn
