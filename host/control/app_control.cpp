/*
 * Carries out the roster's requests against the shared Workspace: ids are checked and matched
 * against running applications, launches use the desktop entry found at call time, and windows are
 * restored, raised or moved through a WindowControl. bringWindows reads the RandR layout for the
 * display's bounds, then bringWindow moves each qualifying window with escalating retries, pausing
 * the calling thread between them and logging the outcome.
 */
#include "host/control/app_control.h"

#include "platform/desktop/application_folders.h"
#include "platform/desktop/desktop_launcher.h"
#include "platform/x11/randr_layout.h"
#include "base/stream_log.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace ryn::AppRoster {

namespace {

// Half-open, like the display bounds it tests: a centre on the right or bottom edge lies outside.
bool containsCentre(QRect target, QRect frame)
{
    // Doubles keep an odd size from rounding: a frame at x 1000, 501 wide, has its centre at
    // 1250.5.
    const double x = frame.x() + frame.width() / 2.0;
    const double y = frame.y() + frame.height() / 2.0;
    return x >= target.x() && x < target.x() + target.width() && y >= target.y() && y < target.y() + target.height();
}

void bringWindow(XWindow window, QRect target, WindowControl& windows, const AppControlTiming& timing)
{
    const std::optional<QRect> frame = windows.frame(window);
    if (!frame)
        return;
    const int w = frame->width();
    const int h = frame->height();
    // Windows of 200 or less in either side, and windows whose centre is already on the target,
    // are left where they are.
    if (w <= 200 || h <= 200 || containsCentre(target, *frame))
        return;
    if (windows.isFullScreen(window)) {
        streamLog(QStringLiteral("  cửa sổ đang toàn màn hình → thoát trước khi chuyển"));
        windows.leaveFullScreen(window);
        // The pause lets the window settle out of full screen before its position is set.
        std::this_thread::sleep_for(timing.fullScreenExit);
    }
    const int shownWidth = std::min(w, target.width());
    const int shownHeight = std::min(h, target.height());
    // Centres the size clipped to the display: on 0,0 1280 x 800 a 600 x 400 window gets
    // (1280-600)/2, (800-400)/2 = 340,200; a 1300-wide one is clipped to 1280, so x is 0.
    const QPoint origin(target.x() + (target.width() - shownWidth) / 2, target.y() + (target.height() - shownHeight) / 2);
    // Any non-zero result counts as a refusal; the retries escalate from raising to shrinking.
    int result = windows.setPosition(window, origin);
    if (result != 0) {
        windows.raise(window);
        std::this_thread::sleep_for(timing.afterRaise);
        result = windows.setPosition(window, origin);
    }
    if (result != 0) {
        // Shrinks each side to 80 less than the display when larger, but keeps the origin from the
        // earlier clipping: 1300 x 500 becomes 1200 x 500, still placed at 0,150.
        windows.setSize(window, QSize(std::min(w, target.width() - 80), std::min(h, target.height() - 80)));
        std::this_thread::sleep_for(timing.afterShrink);
        result = windows.setPosition(window, origin);
    }
    streamLog(QStringLiteral("  chuyển cửa sổ %1x%2 từ %3,%4 → %5,%6 kết quả %7")
                  .arg(w)
                  .arg(h)
                  .arg(frame->x())
                  .arg(frame->y())
                  .arg(origin.x())
                  .arg(origin.y())
                  .arg(result == 0 ? QStringLiteral("OK") : QStringLiteral("lỗi ") + QString::number(result)));
}

} // namespace

std::optional<RunningApplication> runningApp(const QString& id)
{
    // Ids that fail the check never reach the lookup, so relative paths, slashes and the empty id
    // are not found.
    if (!ApplicationFolders::isSafeId(id))
        return std::nullopt;
    Workspace& workspace = Workspace::shared();
    for (RunningApplication& app : workspace.runningApplications()) {
        if (app.id == id)
            return std::move(app);
    }
    return std::nullopt;
}

void launch(const QString& id, std::function<void()> completion, const AppControlTiming& timing)
{
    const std::optional<DesktopEntry> entry = ApplicationFolders::find(id);
    if (!entry) {
        streamLog(QStringLiteral("mở app ") + quotedForLog(id) + QStringLiteral(": không có ứng dụng nào mang mã này"));
        if (completion)
            completion();
        return;
    }
    // A failed start is only logged; the completion is still scheduled below.
    if (!DesktopLauncher::launch(*entry))
        streamLog(QStringLiteral("mở app ") + quotedForLog(id) + QStringLiteral(": không chạy được ") + entry->arguments.front());
    if (completion)
        QTimer::singleShot(timing.launchSettle, QCoreApplication::instance(), std::move(completion));
}

void unminimizeWindows(const QString& id)
{
    const auto connection = Workspace::shared().connection();
    const std::optional<RunningApplication> app = runningApp(id);
    // Needs both a running application and a live connection; otherwise nothing changes.
    if (!app || !connection)
        return;
    for (XWindow window : app->windows) {
        if (connection->ewmh->isMinimised(window))
            connection->windows->unminimise(window);
    }
}

void bringForward(const QString& id)
{
    const std::optional<RunningApplication> app = runningApp(id);
    if (!app)
        return;
    unminimizeWindows(id);
    Workspace::shared().activate(*app);
}

void activateAppIfBehind(const QString& id)
{
    // Any other id goes to bringForward, which does nothing for one that is not running.
    if (Workspace::shared().frontmostApplicationId() != id)
        bringForward(id);
}

void bringWindows(const QString& id, quint32 display)
{
    // Uses the connection's own WindowControl and the default pauses; without a connection nothing
    // happens.
    if (const auto connection = Workspace::shared().connection())
        bringWindows(id, display, *connection->windows, AppControlTiming {});
}

void bringWindows(const QString& id, quint32 display, WindowControl& windows, const AppControlTiming& timing)
{
    const auto connection = Workspace::shared().connection();
    const std::optional<RunningApplication> app = runningApp(id);
    if (!app || !connection)
        return;
    const std::optional<RandrLayout> layout = RandrLayout::read(*connection->display);
    // An unreadable layout or a display number without a screen ends here with nothing moved.
    const auto screen = layout ? layout->screenFor(display) : std::nullopt;
    if (!screen)
        return;
    const QRect target = screen->bounds;
    streamLog(QStringLiteral("mang cửa sổ %1: %2 cửa sổ, đích %3,%4 %5x%6")
                  .arg(id)
                  .arg(app->windows.size())
                  .arg(target.x())
                  .arg(target.y())
                  .arg(target.width())
                  .arg(target.height()));
    for (XWindow window : app->windows)
        bringWindow(window, target, windows, timing);
}

bool isAppWindow(const WindowDescription& window, qint32 pid)
{
    return window.ownerPid == pid && window.layer == 0;
}

} // namespace ryn::AppRoster
