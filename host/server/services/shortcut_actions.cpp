#include "host/server/services/shortcut_actions.h"

#include "base/stream_log.h"
#include "base/utf8.h"
#include "platform/x11/window_control.h"

namespace ryn {

void ShortcutActions::handleMessage(StreamMessage::Type, const QByteArray& payload, const net::SessionConnection::Ptr&)
{
    if (const std::optional<QString> name = decodeUtf8(payload))
        runAction(*name);
}

void ShortcutActions::runAction(const QString& name)
{
    streamLog(QStringLiteral("hành động: ") + quotedForLog(name));
    if (name == QLatin1String("showDesktop"))
        toggleDesktop();
    else if (name == QLatin1String("missionControl") || name == QLatin1String("launchpad"))
        streamLog(QStringLiteral("màn hình X11 này không có ") + name + QStringLiteral(" — bỏ qua"));
}

void ShortcutActions::toggleDesktop()
{
    const std::unique_ptr<XDisplay> display = XDisplay::open(displayName_);
    if (!display)
        return;
    Ewmh ewmh(*display);
    // Without a window manager nothing hides windows, and nothing would bring them back.
    if (!ewmh.windowManagerRunning())
        return;
    WindowControl(ewmh).showDesktop(!ewmh.showingDesktop());
}

} // namespace ryn
