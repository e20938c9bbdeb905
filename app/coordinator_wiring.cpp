// How the coordinator joins the stream server, the pairing link and the power manager: the power
// wiring of a host, the resumption after a wake, the notice before a sleep, and the rule for a
// relayed session that arrives.

#include "app/coordinator.h"

#include "base/main_thread.h"
#include "base/stream_log.h"

namespace ryn {

namespace {

const QString keepAwakeReason = QStringLiteral("Ryn đang phục vụ phiên điều khiển từ xa");

} // namespace

void Coordinator::startPowerServices()
{
    if (powerStarted_)
        return;
    setPowerStarted(true);
    applyWakeInterval();
    const std::weak_ptr<Coordinator> weak = weak_from_this();
    StreamServerEvents events;
    events.onSessionChange = [weak](bool active) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (active)
            self->power().holdAwake(keepAwakeReason);
        else
            self->power().releaseAwake();
    };
    power_->setHasActiveSession([weak] {
        const auto self = weak.lock();
        return self && self->sessionInProgress();
    });
    events.onClientArrived = [weak](const QString& peer, bool viaRelay, bool tookOver) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (tookOver)
            self->toasts().showTakeOver(peer, viaRelay);
        else
            self->toasts().showArrival(peer, viaRelay);
    };
    events.onClientPathChanged = [weak](bool viaRelay) {
        if (const auto self = weak.lock())
            self->toasts().showArrivalPath(viaRelay);
    };
    events.onDoMa = [weak](int recentWrongCodes) {
        if (const auto self = weak.lock())
            self->toasts().showGuessing(recentWrongCodes);
    };
    stream_->setEvents(std::move(events));
    power_->setOnWake([weak] {
        if (const auto self = weak.lock())
            self->resumeAfterWake();
    });
    relay().setOnWaitingCallers([weak](int count) {
        if (const auto self = weak.lock())
            self->power().callersWaitingChanged(count);
    });
    power_->setOnWillSleep([weak] {
        if (const auto self = weak.lock())
            self->willSleep();
    });
    power_->start();
}

// The interval the host tells its viewers: the schedule's while it is active, else none.
void Coordinator::applyWakeInterval()
{
    const int minutes = power_->isScheduleActive() ? power_->intervalMinutes() : 0;
    if (stream_->wakeIntervalMinutes() != minutes)
        stream_->setWakeIntervalMinutes(minutes);
}

void Coordinator::resumeAfterWake()
{
    queue_.async([this] {
        postTo(this, [this] { stream_->identity().loadOrCreate(); });
        // The listener and every connection are rebuilt.
        stream_->stop();
        postTo(this, [this] {
            stream_->start(modeStore_.mode() != AppMode::remote);
            if (modeStore_.mode() == AppMode::client)
                relay().reconnect();
            applyWakeInterval();
            services_->refreshServices();
        });
    });
}

void Coordinator::willSleep()
{
    if (modeStore_.mode() == AppMode::client)
        relay().announceSleep(power_->nextWake());
}

void Coordinator::callerArrived()
{
    if (modeStore_.mode() != AppMode::remote)
        return;
    modeStore_.setMode(AppMode::client);
    stream_->start();
    startPowerServices();
    streamLog(QStringLiteral("có người gọi vào lúc đang rảnh ⇒ tự chuyển từ Remote sang Client"));
}

void Coordinator::relaySessionArrived(const std::weak_ptr<Coordinator>& coordinator, const Ptr& connection,
                                      const QString& callerID)
{
    const auto self = coordinator.lock();
    // Refused silently while this machine shows a remote screen itself.
    if (!self || self->screensOpen_.load() >= 1) {
        connection->cancel();
        return;
    }
    if (self->modeStore_.mode() == AppMode::remote)
        postTo(self.get(), [self = self.get()] { self->callerArrived(); });
    // Served at once: the role's switch does not hold it up.
    self->stream_->acceptRelayConnection(connection, callerID);
}

} // namespace ryn
