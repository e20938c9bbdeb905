/*
 * Drives the applications panel from the stream client. attach subscribes to the client's app and
 * focus changes, and each change rebuilds the running list in full and the installed list capped
 * at installedShown. Button presses turn into app commands sent over the client's input channel,
 * each followed by a translated notice. Without a client the counts are zero, refresh does nothing
 * and commands are not sent. When QML creates the panel, it registers the icon provider its rows'
 * addresses point to.
 */
#include "viewer/window/apps_panel_model.h"

#include "protocol/session/control_payloads.h"
#include "viewer/client/stream_client.h"
#include "viewer/window/app_icon_provider.h"
#include "viewer/window/remote_screen_model.h"

#include <QQmlEngine>

#include <limits>

namespace ryn {

// Narrowing wins over hidden, and hidden over front. An entry that is none of these has no state
// line.
std::optional<QString> AppsPanelModel::appStateKey(const AppRoster::Entry& entry, const QString& focusedApp)
{
    if (entry.id == focusedApp)
        return QStringLiteral("screen.apps.state.alone");
    if (entry.hidden)
        return QStringLiteral("screen.apps.state.hidden");
    if (entry.active)
        return QStringLiteral("screen.apps.state.front");
    return std::nullopt;
}

// The list shown gets two extra rows. For example, 5 running apps with xemDaCai false give 7.
int AppsPanelModel::rowCount(qsizetype running, qsizetype installed, bool xemDaCai)
{
    const qsizetype rows = xemDaCai ? std::min(installed, installedShown) : running;
    // Capped at the int maximum minus 2, so that adding the two rows cannot overflow int.
    return int(std::min<qsizetype>(rows, std::numeric_limits<int>::max() - 2)) + 2;
}

AppsPanelModel::AppsPanelModel(QObject* parent) : PanelModel(parent) {}

int AppsPanelModel::runningCount() const
{
    return client() ? int(client()->apps().size()) : 0;
}

int AppsPanelModel::installedCount() const
{
    return client() ? int(client()->installedApps().size()) : 0;
}

QString AppsPanelModel::focusedApp() const
{
    return client() ? client()->focusedApp() : QString();
}

void AppsPanelModel::attach(RemoteScreenModel& screen)
{
    // Both signals lead to a full refresh.
    connect(&screen.client(), &StreamClient::appsChanged, this, &AppsPanelModel::refresh);
    connect(&screen.client(), &StreamClient::focusedAppChanged, this, &AppsPanelModel::refresh);
    // Fills the lists at once, without waiting for the first change.
    refresh();
}

void AppsPanelModel::refresh()
{
    const StreamClient* session = client();
    if (!session)
        return;
    // The running list is shown in full: its own size is the cap.
    running_.setEntries(session->apps(), qsizetype(session->apps().size()), session->focusedApp());
    installed_.setEntries(session->installedApps(), installedShown, session->focusedApp());
    emit appsChanged();
}

// Verbs other than these four send nothing and show nothing.
void AppsPanelModel::command(const QString& verb, const QString& appId, const QString& name)
{
    // Narrowing and switching name the application inside their text; quitting and launching
    // put the name after the verb.
    if (verb == u"capture" || verb == u"focus") {
        send(verb, appId);
        // These texts take the name as a format argument; quitting and launching append it after
        // the translated verb.
        notify(format(verb == u"capture" ? QStringLiteral("screen.onlyShow") : QStringLiteral("screen.switchTo"), name));
    } else if (verb == u"quit" || verb == u"launch") {
        send(verb, appId);
        notify(t(verb == u"quit" ? QStringLiteral("screen.close") : QStringLiteral("screen.openApp")) + QLatin1Char(' ')
               + name);
    }
}

void AppsPanelModel::showWholeScreen()
{
    send(QStringLiteral("captureAll"), QString());
    notify(t(QStringLiteral("screen.showAll")));
}

void AppsPanelModel::send(const QString& verb, const QString& appId)
{
    // Does nothing when there is no client.
    if (StreamClient* session = client())
        session->input().send(control::AppCommand{verb, appId});
}

void AppsPanelModel::componentComplete()
{
    // qmlEngine is null unless QML created this object. The check registers the provider only once
    // per engine, and the engine takes ownership of the new provider.
    QQmlEngine* engine = qmlEngine(this);
    if (engine && !engine->imageProvider(AppIconProvider::providerId))
        engine->addImageProvider(AppIconProvider::providerId, new AppIconProvider);
}

} // namespace ryn
