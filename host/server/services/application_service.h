#pragma once

#include "host/control/app_control.h"
#include "host/server/session_service.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace ryn {


struct ApplicationServiceTiming {
    // After a quit, the list goes out again once the application had time to close.
    std::chrono::milliseconds quitRefresh{1200};
    // After bringing an application forward, before the key frame that shows it.
    std::chrono::milliseconds focusSettle{400};
    // Before looking for the window of an application brought forward to be captured alone, and
    // after launching one that showed none.
    std::chrono::milliseconds captureSettle{600};
    std::chrono::milliseconds launchWait{1200};
    AppRoster::AppControlTiming control;
};

// The viewer's application panel: the list of running and installed applications (`requestApps`
// answered with `appList`, icons the viewer holds left out, packed when the viewer can unpack) and
// the commands on one application (`appCommand`): quit, launch, bring forward, capture its window
// alone, capture the whole display again. Messages arrive on the server queue; applications and
// windows are handled on the main thread. The viewer is answered only by the next list, picture
// description and frames; failures are logged.
class ApplicationService final : public SessionService {
public:
    using Timing = ApplicationServiceTiming;
    using Ptr = net::SessionConnection::Ptr;
    using WeakPtr = std::weak_ptr<net::SessionConnection>;

    explicit ApplicationService(SessionHost& server, Timing timing = {});

    QList<StreamMessage::Type> messageTypes() const override;
    void handleMessage(StreamMessage::Type type, const QByteArray& payload, const Ptr& from) override;
    void sessionStarted(const Ptr&) override;
    void linkProfileApplied(const LinkProfile& profile, const Ptr&) override;

    // Sends the list to the connection, as the viewer's link profile wants it. Server queue.
    void requestAppList(const WeakPtr& connection);

private:
    void sendAppList(const QSet<QString>& heldIcons, bool squeeze, const WeakPtr& connection);
    void runCommand(const QString& verb, const QString& id, const WeakPtr& connection);
    void quit(const QString& id, const WeakPtr& connection);
    void focus(const QString& id, const WeakPtr& connection);
    // Shows only the application's window; `launched` once it was started for want of one.
    void captureAlone(const QString& id, const WeakPtr& connection, bool launched);
    void captureWholeDisplay(const QString& id, const WeakPtr& connection);
    // Captures the application's window, or the whole display for none, then describes the
    // picture to the viewers with a key frame, and lists the applications when asked.
    void capture(const std::optional<QString>& id, const WeakPtr& connection, bool listAfter);

    SessionHost& server_;
    const Timing timing_;
    // Server queue: what the viewer's link profile says of the list.
    QSet<QString> heldIcons_;
    bool squeeze_ = false;
};

} // namespace ryn
