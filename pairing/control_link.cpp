// The control connection's life: connecting, the deadline until "ready", the reading, pings and the
// silence check, and the failure that always leads to a new attempt after the back-off.

#include "pairing/control_link.h"

#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "pairing/host_messages.h"
#include "pairing/relay_dialer.h"

#include <QRandomGenerator>

namespace ryn {

namespace {

using namespace std::chrono_literals;

const QString logPrefix = QStringLiteral("máy chủ ghép nối: ");

} // namespace

// The join context and the back-off are built once from times. stopped_ starts true, so nothing
// connects until start() is called.
ControlLink::ControlLink(Owner& owner, SerialQueue& queue, QueueClock& clock, const Times& times,
                         QThread* sessionHome, RelayLink::SessionHandler onSession,
                         std::shared_ptr<HostDirectPath> direct)
    : owner_(owner)
    , queue_(queue)
    , clock_(clock)
    , times_(times)
    , joinContext_{queue, clock, times.joinDeadline, sessionHome, std::move(onSession)}
    , direct_(std::move(direct))
    , backoff_(times.firstRetry, times.longestRetry, times.retryJitter)
{
}

void ControlLink::start()
{
    // A second start while the link runs does nothing. Only a stopped link connects, with the
    // back-off back at its first wait.
    if (!stopped_)
        return;
    stopped_ = false;
    backoff_.reset();
    connect();
}

void ControlLink::reconnect()
{
    if (stopped_)
        return;
    // A retry still pending would open a second connection beside this one.
    retryTimer_.reset();
    backoff_.reset();
    connect();
}

void ControlLink::shutdown()
{
    stopped_ = true;
    retryTimer_.reset();
    connectDeadline_.reset();
    dropControl();
    // The loop walks the moved-out map, so an erase from joins_ made while a join is cancelled
    // does not touch the map being iterated.
    for (auto& [id, joining] : std::exchange(joins_, {}))
        joining.join->cancel();
    // Stopping the direct path closes its door, so its probe and punch threads post nothing more
    // to this queue.
    direct_->stop();
}

void ControlLink::connect()
{
    if (stopped_)
        return;
    // The old socket is cancelled and its flags are cleared first. Reports it still delivers then
    // fail isCurrent and are ignored.
    dropControl();
    owner_.publishStatus(Status{RelayLink::State::connecting, {}});
    control_ = RelayDialer::makeConnection(owner_.serverHost());
    // The handler captures a weak copy of this socket, not control_, so each report can check
    // whether its socket is still the current one.
    const Connection connection = control_;
    control_->setStateHandler([weak = weak_from_this(), connection](PairingSocket::State state, const QString& error) {
        if (const auto self = weak.lock())
            self->controlStateChanged(connection, state, error);
    });
    control_->start(queue_);
    // Until "ready", not only until the WebSocket is up: a server that never registers this
    // machine is left and tried again.
    connectDeadline_ = clock_.schedule(queue_, times_.connectDeadline, 0ms, [weak = weak_from_this()] {
        const auto self = weak.lock();
        // registered_ also covers a firing that was already queued when "ready" arrived.
        if (self && !self->stopped_ && !self->registered_)
            self->fail(UserText(QStringLiteral("pairing.fail.timeout")));
    });
}

// The current connection goes, with what belongs to it.
void ControlLink::dropControl()
{
    // The per-connection state is cleared so that the next connection answers its own single
    // challenge and sends a freshly read hello.
    registered_ = false;
    challengeSigned_ = false;
    reading_ = false;
    pingTimer_.reset();
    helloKey_.reset();
    helloID_.clear();
    // direct_ is told only when a socket existed, so a drop with no connection does not bump its
    // epoch again.
    if (const PairingSocket::Ptr control = std::exchange(control_, nullptr)) {
        control->cancel();
        direct_->unregistered();
    }
}

bool ControlLink::isCurrent(const Connection& connection) const
{
    const PairingSocket::Ptr socket = connection.lock();
    // An expired pointer, or one to a socket that control_ no longer holds, is not current.
    // Callbacks of a replaced socket therefore return early.
    return socket && socket == control_;
}

void ControlLink::controlStateChanged(const Connection& connection, PairingSocket::State state, const QString& error)
{
    if (!isCurrent(connection))
        return;
    switch (state) {
    case PairingSocket::State::ready:
        // reading_ is set before the first read, so a later failed report is left to that read to
        // end.
        reading_ = true;
        sendHello(connection);
        readControl(connection);
        return;
    case PairingSocket::State::failed:
        // Once reading, the read in progress tells the end, after the messages before it.
        if (!reading_)
            fail(UserText(QStringLiteral("pairing.fail.unreachable"), QStringList{error}));
        return;
    case PairingSocket::State::cancelled:
        // A socket cancelled by dropControl is already out of control_ and is filtered above, so a
        // cancel that reaches this point came from elsewhere.
        fail(UserText(QStringLiteral("pairing.fail.lineClosed")));
        return;
    case PairingSocket::State::preparing:
        return;
    }
}

void ControlLink::readControl(const Connection& connection)
{
    // Messages are read one at a time. Each callback starts the next read only while the
    // connection is still current, so a failure or a replacement ends the chain.
    control_->receive([weak = weak_from_this(), connection](PairingSocket::Received message) {
        const auto self = weak.lock();
        if (!self || !self->isCurrent(connection))
            return;
        if (message.kind == PairingSocket::Received::Kind::close || message.kind == PairingSocket::Received::Kind::ended) {
            self->fail(UserText(QStringLiteral("pairing.fail.serverClosed")));
            return;
        }
        if (!message.content.isEmpty())
            self->handleServerMessage(message.content, connection);
        // handleServerMessage may call fail(), which drops control_. This second check then stops
        // the loop.
        if (self->isCurrent(connection))
            self->readControl(connection);
    });
}

void ControlLink::fail(const UserText& reason)
{
    // The deadline is reset first, so it cannot raise a second failure while the retry waits.
    connectDeadline_.reset();
    dropControl();
    // After shutdown nothing is published and no retry is scheduled.
    if (stopped_)
        return;
    owner_.publishStatus(Status::failed(reason));
    // The wait is the back-off as it stands, with a random draw for its jitter. grow() afterwards
    // lengthens only later waits, and the reset() calls in start, reconnect and registered bring
    // it back to the first one.
    const std::chrono::milliseconds wait = backoff_.wait(QRandomGenerator::global()->generateDouble());
    retryTimer_ = clock_.schedule(queue_, wait, 0ms, [weak = weak_from_this()] {
        if (const auto self = weak.lock(); self && !self->stopped_)
            self->connect();
    });
    backoff_.grow();
    // Once the retry is set, so that the line tells of one that is.
    streamLog(logPrefix + reason.in(L10n::Lang::vi)
              + QStringLiteral(" — thử lại sau %1s").arg(QString::number(double(wait.count()) / 1000.0, 'f', 1)));
}

void ControlLink::startPingTimer(const Connection& connection)
{
    // The first ping goes out after pingEvery and then one every pingEvery while the timer lives.
    // dropControl ends it.
    pingTimer_ = clock_.schedule(queue_, times_.pingEvery, times_.pingEvery, [weak = weak_from_this(), connection] {
        if (const auto self = weak.lock())
            self->pingTick(connection);
    });
}

void ControlLink::pingTick(const Connection& connection)
{
    if (!isCurrent(connection))
        return;
    control_->sendJson(HostMessages::ping());
    // The ping timer starts only on "ready", and that message itself set lastHeard_. The silence
    // is therefore measured from this connection's latest parsed message, pongs included.
    if (lastHeard_ && clock_.now() - *lastHeard_ > times_.silenceLimit)
        fail(UserText(QStringLiteral("pairing.fail.silent")));
}

void ControlLink::sendSleepNotice(const std::optional<QDateTime>& wakeAt)
{
    // Before "ready" the server would not hear it.
    if (stopped_ || !control_ || !registered_)
        return;
    control_->sendJson(HostMessages::sleepNotice(wakeAt));
    streamLog(logPrefix + QStringLiteral("đã báo sắp ngủ")
              + (wakeAt ? QStringLiteral(" (dậy lúc %1)").arg(wakeAt->toLocalTime().toString(QStringLiteral("HH:mm")))
                        : QString()));
}

// Like the sleep notice, a report is dropped unless the current connection is registered.
void ControlLink::sendReport(const QString& path, double rtt, double jitter, double loss, double kbps, double seconds,
                             double punchMs)
{
    if (stopped_ || !control_ || !registered_)
        return;
    control_->sendJson(HostMessages::report(path, rtt, jitter, loss, kbps, seconds, punchMs));
}

} // namespace ryn
