#include "host/server/services/shortcut_actions.h"

#include "base/stream_log.h"
#include "host/control/snap_position.h"
#include "host/server/services/window_commands.h"
#include "platform/x11/window_control.h"
#include "protocol/session/control_payloads.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

#include <unistd.h>

namespace ryn {

namespace {

// Runs `work` on a connection of its own to the desktop, when one opens.
template <typename Work>
void onDesktop(const QByteArray& displayName, Work work)
{
    const std::unique_ptr<XDisplay> display = XDisplay::open(displayName);
    if (!display)
        return;
    Ewmh ewmh(*display);
    WindowControl windows(ewmh);
    work(ewmh, windows);
}

// The active window when it is an application's ordinary window; 0 otherwise, and for a desktop,
// a dock or a panel that holds the focus: none is an application a person minimises or quits.
XWindow activeAppWindow(Ewmh& ewmh, const QString& action)
{
    const XWindow window = ewmh.activeWindow();
    if (window != 0 && ewmh.isNormalLayer(window))
        return window;
    streamLog(action + QStringLiteral(": không có cửa sổ app nào đang dùng — bỏ qua"));
    return 0;
}

// The window's application did not close it in time: the X server ends that application's
// connection, unless the window is gone already or belongs to this program, whose connection
// would take the host down with it.
void endStillOpenWindow(Ewmh& ewmh, WindowControl& windows, XWindow window)
{
    const std::vector<XWindow> clients = ewmh.clientList();
    if (std::find(clients.begin(), clients.end(), window) == clients.end())
        return;
    if (ewmh.processId(window) == static_cast<qint32>(::getpid()))
        return;
    streamLog(QStringLiteral("forceQuit: cửa sổ chưa đóng — ngắt kết nối X của app"));
    windows.killClient(window);
}

// Where a tiling action puts the focused window; none for another name.
std::optional<int> tilePosition(const QString& name)
{
    static const QHash<QString, int> positions{
        {QStringLiteral("tileLeft"), SnapPosition::left},     {QStringLiteral("tileRight"), SnapPosition::right},
        {QStringLiteral("tileTop"), SnapPosition::top},       {QStringLiteral("tileBottom"), SnapPosition::bottom},
        {QStringLiteral("tileFill"), SnapPosition::full},
    };
    const auto found = positions.constFind(name);
    return found == positions.cend() ? std::nullopt : std::optional<int>(*found);
}

} // namespace

ShortcutActions::ShortcutActions(SessionHost& server, QByteArray displayName, WindowSnapper& snapper, Timing timing)
    : server_(server), displayName_(std::move(displayName)), snapper_(snapper), timing_(timing)
{
}

void ShortcutActions::handleMessage(StreamMessage::Type, const QByteArray& payload, const net::SessionConnection::Ptr&)
{
    Q_ASSERT(server_.queue().isCurrent());
    if (const std::optional<control::ShortcutAction> action = control::ShortcutAction::decode(payload))
        runAction(action->name);
}

void ShortcutActions::runAction(const QString& name)
{
    static const QStringList notOnThisDesktop {"missionControl", "appWindows", "spotlight", "launchpad"};
    streamLog(QStringLiteral("hành động: ") + quotedForLog(name));
    if (name == QLatin1String("showDesktop"))
        toggleDesktop();
    else if (name == QLatin1String("minimise"))
        minimiseActiveWindow();
    else if (name == QLatin1String("forceQuit"))
        forceQuitActiveWindow();
    else if (const std::optional<int> position = tilePosition(name))
        snapTo(*position, name);
    else if (notOnThisDesktop.contains(name))
        streamLog(QStringLiteral("màn hình X11 này không có ") + name + QStringLiteral(" — bỏ qua"));
}

void ShortcutActions::toggleDesktop()
{
    onDesktop(displayName_, [](Ewmh& ewmh, WindowControl& windows) {
        // Without a window manager nothing hides windows, and nothing would bring them back.
        if (ewmh.windowManagerRunning())
            windows.showDesktop(!ewmh.showingDesktop());
    });
}

void ShortcutActions::minimiseActiveWindow()
{
    onDesktop(displayName_, [](Ewmh& ewmh, WindowControl& windows) {
        // Without a window manager nothing would list the window again, to bring it back.
        if (!ewmh.windowManagerRunning())
            return;
        if (const XWindow window = activeAppWindow(ewmh, QStringLiteral("minimise")))
            windows.minimise(window);
    });
}

void ShortcutActions::forceQuitActiveWindow()
{
    // Asked first, an application that still answers closes as it would for its own close
    // button; one that hangs, or ignores the request, is ended.
    XWindow asked = 0;
    onDesktop(displayName_, [&asked](Ewmh& ewmh, WindowControl& windows) {
        asked = activeAppWindow(ewmh, QStringLiteral("forceQuit"));
        if (asked != 0)
            windows.close(asked);
    });
    if (asked == 0)
        return;
    server_.queue().asyncAfter(timing_.closeGrace, [displayName = displayName_, asked] {
        onDesktop(displayName, [asked](Ewmh& ewmh, WindowControl& windows) { endStillOpenWindow(ewmh, windows, asked); });
    });
}

void ShortcutActions::snapTo(int position, const QString& name)
{
    server_.onMain([this, position, name] { snapFocusedWindowOnCapture(server_, snapper_, position, name); });
}

} // namespace ryn
