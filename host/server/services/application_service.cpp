/*
 * Answers the viewer's application panel. List requests and app commands arrive on the server
 * queue. Work on applications and windows goes to the main thread through onMain, and results hop
 * back to the queue to send a hello, a key frame or a new list. The profile's held icons and
 * squeeze flag are server-queue state, copied into each main-thread task. Connections are held
 * weakly across these hops, so a viewer that has gone gets nothing.
 */
#include "host/server/services/application_service.h"

#include "base/main_thread.h"
#include "base/stream_log.h"
#include "host/control/app_roster.h"
#include "host/server/services/capture_area_source.h"
#include "protocol/session/app_list.h"
#include "protocol/session/control_payloads.h"
#include "protocol/session/wire_packing.h"

namespace ryn {

namespace {

// An ordinary window of the application is shown now.
bool showsAWindow(const QString& id)
{
    // An id with no running application counts as showing no window.
    const std::optional<RunningApplication> app = AppRoster::runningApp(id);
    return app && app->onScreen;
}

} // namespace

ApplicationService::ApplicationService(SessionHost& server, Timing timing) : server_(server), timing_(timing) {}

QList<StreamMessage::Type> ApplicationService::messageTypes() const
{
    return {StreamMessage::requestApps, StreamMessage::appCommand};
}

void ApplicationService::handleMessage(StreamMessage::Type type, const QByteArray& payload, const Ptr& from)
{
    Q_ASSERT(server_.queue().isCurrent());
    if (type == StreamMessage::requestApps) {
        requestAppList(from);
        return;
    }
    // A payload that does not decode is dropped without a log line; verbs the code does not know
    // pass the log but run nothing.
    const std::optional<control::AppCommand> command = control::AppCommand::decode(payload);
    if (!command)
        return;
    streamLog(QStringLiteral("lệnh app: ") + quotedForLog(command->verb) + QLatin1Char(' ') + quotedForLog(command->id));
    runCommand(command->verb, command->id, from);
}

void ApplicationService::sessionStarted(const Ptr&)
{
    Q_ASSERT(server_.queue().isCurrent());
    // A new session forgets what the earlier viewer held, so lists carry every icon, unpacked,
    // until its profile is applied.
    heldIcons_.clear();
    squeeze_ = false;
}

void ApplicationService::linkProfileApplied(const LinkProfile& profile, const Ptr&)
{
    Q_ASSERT(server_.queue().isCurrent());
    // The set is replaced whole, so icons this profile does not name are sent again.
    heldIcons_ = QSet<QString>(profile.iconDaCo.begin(), profile.iconDaCo.end());
    squeeze_ = profile.squeeze;
}

void ApplicationService::requestAppList(const WeakPtr& connection)
{
    Q_ASSERT(server_.queue().isCurrent());
    // Taken by value: the members belong to the server queue and may change before the main thread
    // runs the task.
    server_.onMain([this, heldIcons = heldIcons_, squeeze = squeeze_, connection] {
        sendAppList(heldIcons, squeeze, connection);
    });
}

void ApplicationService::sendAppList(const QSet<QString>& heldIcons, bool squeeze, const WeakPtr& connection)
{
    Q_ASSERT(onMainThread());
    AppRoster::Roster roster = AppRoster::makeRoster();
    qint64 saved = 0;
    // saved adds up the bytes of icons dropped from both lists.
    if (!heldIcons.isEmpty()) {
        roster.running = AppRoster::dropKnownIcons(roster.running, heldIcons, saved);
        roster.installed = AppRoster::dropKnownIcons(roster.installed, heldIcons, saved);
    }
    const QByteArray json = AppRoster::encodeRoster(roster);
    QByteArray payload = squeeze ? packForWire(json) : json;
    // Plain lists are not logged. Sizes are whole KB, so a 1500-byte list shows as 1.
    if (squeeze || saved >= 1) {
        QString line = QStringLiteral("danh sách app: %1 KB").arg(json.size() / 1024);
        if (saved >= 1)
            line += QStringLiteral(" (đã bỏ %1 KB icon đầu kia có)").arg(saved / 1024);
        if (squeeze)
            line += QStringLiteral(" → nén còn %1 KB").arg(payload.size() / 1024);
        streamLog(line);
    }
    // A viewer that left while the list was built gets nothing.
    if (const Ptr alive = connection.lock())
        server_.send(StreamMessage::appList, std::move(payload), alive);
}

void ApplicationService::runCommand(const QString& verb, const QString& id, const WeakPtr& connection)
{
    if (verb == QLatin1String("quit"))
        quit(id, connection);
    else if (verb == QLatin1String("launch"))
        server_.onMain([this, id, connection] {
            // The launch callback hops back to the queue, because requestAppList must run there.
            AppRoster::launch(
                id, [this, connection] { server_.queue().async([this, connection] { requestAppList(connection); }); },
                timing_.control);
        });
    else if (verb == QLatin1String("focus"))
        server_.onMain([this, id, connection] { focus(id, connection); });
    else if (verb == QLatin1String("capture"))
        server_.onMain([this, id, connection] { captureAlone(id, connection, false); });
    else if (verb == QLatin1String("captureAll"))
        capture(std::nullopt, connection, false);
}

void ApplicationService::quit(const QString& id, const WeakPtr& connection)
{
    server_.onMain([id] {
        if (const std::optional<RunningApplication> app = AppRoster::runningApp(id))
            Workspace::shared().terminate(*app);
    });
    // The timer runs whether or not the application was running, so a fresh list follows every
    // quit.
    server_.queue().asyncAfter(timing_.quitRefresh, [this, connection] { requestAppList(connection); });
}

void ApplicationService::focus(const QString& id, const WeakPtr& connection)
{
    Q_ASSERT(onMainThread());
    AppRoster::bringForward(id);
    // Windows are moved only when a captured display is known. bringForward runs again after the
    // move so they come up in front there.
    if (const std::optional<quint32> display = capturedDisplayID(server_.encoder())) {
        AppRoster::bringWindows(id, *display);
        AppRoster::bringForward(id);
    }
    // The key frame waits for the window to settle, so the viewer's next full picture shows it in
    // front.
    server_.onMainAfter(timing_.focusSettle, [this, connection] {
        server_.encoder().requestKeyFrame();
        server_.queue().async([this, connection] { requestAppList(connection); });
    });
}

void ApplicationService::captureAlone(const QString& id, const WeakPtr& connection, bool launched)
{
    Q_ASSERT(onMainThread());
    if (!launched)
        AppRoster::bringForward(id);
    // With launched false, the application is brought forward and checked after captureSettle.
    // With no window, it is launched and checked again after launchWait. If there is still none,
    // the whole display is captured, so each command launches at most once.
    server_.onMainAfter(launched ? timing_.launchWait : timing_.captureSettle, [this, id, connection, launched] {
        if (showsAWindow(id)) {
            capture(id, connection, true);
        } else if (!launched) {
            AppRoster::launch(id, {}, timing_.control);
            captureAlone(id, connection, true);
        } else {
            captureWholeDisplay(id, connection);
        }
    });
}

void ApplicationService::captureWholeDisplay(const QString& id, const WeakPtr& connection)
{
    streamLog(QStringLiteral("xem riêng ") + quotedForLog(id) + QStringLiteral(": app không có cửa sổ nào đang hiện"));
    const std::optional<RunningApplication> app = AppRoster::runningApp(id);
    // Uses the running application's name when there is one, otherwise the id.
    const QString name = app && app->name ? *app->name : id;
    server_.publishMessage(UserText(QStringLiteral("client.app.noWindow"), {name}));
    capture(std::nullopt, connection, true);
}

void ApplicationService::capture(const std::optional<QString>& id, const WeakPtr& connection, bool listAfter)
{
    // The success flag is ignored: a hello and a key frame follow either way, sent from the queue.
    server_.encoder().focusApp(id, [this, connection, listAfter](bool) {
        server_.queue().async([this, connection, listAfter] {
            server_.sendHello();
            server_.encoder().requestKeyFrame();
            if (listAfter)
                requestAppList(connection);
        });
    });
}

} // namespace ryn
