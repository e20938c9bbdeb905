#include "viewer/window/remote_screen_window.h"

#include "base/stream_log.h"
#include "base/user_defaults.h"
#include "protocol/store/l10n.h"
#include "viewer/window/dialog_file_chooser.h"
#include "viewer/window/remote_screens_state.h"
#include "viewer/window/screen_window.h"
#include "viewer/window/shortcut_settings.h"

namespace ryn {

namespace {

UserDefaults& defaultsOf(const RemoteScreenWindowController::Services& services)
{
    return services.defaults ? *services.defaults : UserDefaults::standard();
}

} // namespace

RemoteScreenWindowController::RemoteScreenWindowController(QQmlEngine& engine, DeviceBook& book,
                                                           RemoteScreenHooks& hooks, Services services,
                                                           QObject* parent)
    : QObject(parent), engine_(engine), hooks_(hooks), services_(std::move(services)),
      ownFiles_(services_.files ? nullptr
                                : std::make_unique<DialogFileChooser>(
                                      engine, services_.l10n ? *services_.l10n : L10n::shared())),
      preferences_(defaultsOf(services_)),
      context_{book,
               services_.l10n ? *services_.l10n : L10n::shared(),
               defaultsOf(services_),
               preferences_,
               services_.files ? *services_.files : *ownFiles_,
               services_.shortcutGroups ? services_.shortcutGroups : &ShortcutSettings::shared(),
               services_.times}
{
}

RemoteScreenWindowController::~RemoteScreenWindowController()
{
    for (const auto& [key, window] : std::exchange(openWindows_, {}))
        delete window;
    publish();
}

void RemoteScreenWindowController::open(const RemoteTarget& target)
{
    const QString key = target.key();
    if (ScreenWindow* shown = windowShowing(target)) {
        // A window whose session is over (another viewer took it, the host refused it or its
        // passcode) shows the host no more, and nothing dials it again but the person: opening the
        // machine is that, with the passcode it is opened with now.
        if (shown->client().givenUp()) {
            streamLog(QStringLiteral("mở lại máy ") + shown->target().key() + QStringLiteral(": phiên của cửa sổ đã thôi — gọi lại"));
            shown->dialAgain(target);
        }
        shown->bringForward();
        return;
    }
    auto* made = new ScreenWindow(target, {engine_, context_, hooks_, services_.client},
                                  {[this, key] { forget(key); }, [this, key] { disconnect(key); }}, this);
    openWindows_[key] = made;
    publish();
    made->show();
}

QSet<QString> RemoteScreenWindowController::openIDs() const
{
    QSet<QString> keys;
    for (const auto& [key, window] : openWindows_)
        keys.insert(key);
    return keys;
}

void RemoteScreenWindowController::disconnect(const QString& key)
{
    if (ScreenWindow* shown = window(key)) {
        shown->client().disconnect();
        shown->close();
    }
}

void RemoteScreenWindowController::endSessions()
{
    for (const auto& [key, shown] : openWindows_)
        shown->client().disconnect();
}

void RemoteScreenWindowController::forget(const QString& key)
{
    const auto found = openWindows_.find(key);
    if (found == openWindows_.end())
        return;
    // Forgetting runs inside the window's own close: it goes once that is over.
    found->second->deleteLater();
    openWindows_.erase(found);
    publish();
}

ScreenWindow* RemoteScreenWindowController::window(const QString& key) const
{
    const auto found = openWindows_.find(key);
    return found == openWindows_.end() ? nullptr : found->second;
}

ScreenWindow* RemoteScreenWindowController::windowShowing(const RemoteTarget& target) const
{
    if (ScreenWindow* shown = window(target.key()))
        return shown;
    // The machine opened another way (by its ID, or by its address as ID@address) is still the one
    // this window controls: a second dial would only find it busy with this very window.
    const QString id = target.device.deviceID;
    if (id.isEmpty())
        return nullptr;
    for (const auto& [key, shown] : openWindows_)
        if (shown->target().device.deviceID == id)
            return shown;
    return nullptr;
}

void RemoteScreenWindowController::publish()
{
    RemoteScreensState::shared().setOpenIDs(openIDs());
}

} // namespace ryn
