/*
 * Drives one simulated host through the pairing link's life on the load's event loop. connect
 * sends the hello once the control socket is up, heard dispatches the server's challenge, ready,
 * offer and error messages, and fail closes the socket and schedules a retry through the back-off.
 * One timer serves the connect deadline, the pings and the retry wait; each arming and each stop
 * bumps timerTurn_ so that only the latest arming can fire. Each call offer opens its own pipe
 * socket, kept in pipes_ under a running number until it ends or closePipes drops it. Callbacks
 * hold only weak pointers, so the host must be owned by a shared_ptr before start.
 */
#include "bench/pairing/load_host.h"

#include "bench/pairing/loopback_addresses.h"
#include "pairing/call_offer.h"
#include "pairing/challenge_answer.h"
#include "pairing/control_link.h"
#include "pairing/host_messages.h"
#include "pairing/server_message.h"

#include <QRandomGenerator>

namespace ryn::bench {

namespace {

// Where the host's stream server would listen: the stream server's default port.
constexpr quint16 sessionPort = 5910;

} // namespace

// Nothing connects here; the source address follows from the number, and the back-off and timer
// stay idle until start.
LoadHost::LoadHost(boost::asio::io_context& loop, int number, const boost::asio::ip::tcp::endpoint& server,
                   Observer& observer, const PairingLinkTimes& times)
    : loop_(loop)
    , number_(number)
    , route_{LoopbackAddresses::host(number), server}
    , observer_(observer)
    , times_(times)
    , backoff_(times.firstRetry, times.longestRetry, times.retryJitter)
    , timer_(loop)
{
}

void LoadHost::start()
{
    // Clearing stopped_ lets timer completions act again, and the back-off starts over from its
    // first wait.
    stopped_ = false;
    backoff_.reset();
    connect();
}

void LoadHost::stop()
{
    stopped_ = true;
    registered_ = false;
    // Bumping the turn turns any wait already queued into a no-op, even one whose completion
    // cancel can no longer stop.
    ++timerTurn_;
    timer_.cancel();
    // exchange empties control_ before close, so a later fail or stop finds nothing left to close.
    if (const auto control = std::exchange(control_, nullptr))
        control->close();
    closePipes();
}

void LoadHost::closePipes()
{
    // The sockets are closed from the moved-out map, so pipes_ is already empty while they close.
    for (const auto& [number, pipe] : std::exchange(pipes_, {}))
        pipe->close();
}

void LoadHost::connect()
{
    // The handlers capture only a weak pointer, so a socket that reports after its host is gone
    // does nothing.
    const std::weak_ptr<LoadHost> weak = weak_from_this();
    control_ = LoadSocket::open(loop_, route_,
                                {[weak](LoadSocket& socket) {
                                     if (const auto self = weak.lock())
                                         socket.send(self->hello());
                                 },
                                 [weak](const QByteArray& message) {
                                     if (const auto self = weak.lock())
                                         self->heard(message);
                                 },
                                 [weak](const QString& why) {
                                     if (const auto self = weak.lock())
                                         self->fail(why);
                                 }});
    // Until "ready", not only until the WebSocket is up, as the app's link waits.
    arm(times_.connectDeadline, &LoadHost::deadlinePassed);
}

// A host on a local network: its address there, and the one candidate it can punch from.
QJsonObject LoadHost::hello() const
{
    const QString address = QString::fromStdString(route_.from.to_string());
    return HostHello{key_.publicKey(), id_, sessionPort, address, {address + QStringLiteral(":%1").arg(sessionPort)}}
        .toJson();
}

void LoadHost::fail(const QString& why)
{
    // The registered flag is read and cleared in one step, so the observer still learns whether
    // ready had been reached.
    const bool wasRegistered = std::exchange(registered_, false);
    if (const auto control = std::exchange(control_, nullptr))
        control->close();
    // After stop the socket is still closed, but no retry is scheduled.
    if (stopped_)
        return;
    // Arming here replaces a pending deadline or ping. The wait is taken before grow, so this
    // retry uses the current step, and registeredAs resets it once ready comes.
    arm(backoff_.wait(QRandomGenerator::global()->generateDouble()), &LoadHost::retry);
    backoff_.grow();
    observer_.failed(*this, wasRegistered, why);
}

void LoadHost::arm(std::chrono::milliseconds after, void (LoadHost::*then)())
{
    // Each arming takes a fresh turn; a completion whose turn is no longer current returns without
    // calling `then`.
    const quint64 turn = ++timerTurn_;
    timer_.expires_after(after);
    timer_.async_wait([weak = weak_from_this(), turn, then](boost::system::error_code error) {
        const auto self = weak.lock();
        // A cancelled wait reports an error and is skipped, as is one whose host is gone or
        // stopped.
        if (!error && self && self->timerTurn_ == turn && !self->stopped_)
            ((*self).*then)();
    });
}

// The app's link pings a period after "ready". Hosts that come online at random times ping at
// random points of the period; so do these, however fast the server lets them register, since the
// server's cost of a ping may depend on how many come together.
std::chrono::milliseconds LoadHost::firstPing() const
{
    // bounded excludes its upper end, so the draw runs from 1 ms to the whole period; with a 25000
    // ms period, 1 to 25000.
    return std::chrono::milliseconds(QRandomGenerator::global()->bounded(qint64(1), qint64(times_.pingEvery.count()) + 1));
}

void LoadHost::deadlinePassed() { fail(QStringLiteral("no ready within the connect deadline")); }

void LoadHost::retry() { connect(); }

void LoadHost::pingTick()
{
    // lastHeard_ moves only when a message parses. Past silenceLimit since then, the host fails
    // instead of pinging.
    if (Clock::now() - lastHeard_ > times_.silenceLimit) {
        fail(QStringLiteral("the server went silent"));
        return;
    }
    // control_ is set here: every fail and every stop bumps the turn, so a ping armed before them
    // never fires.
    control_->send(HostMessages::ping());
    arm(times_.pingEvery, &LoadHost::pingTick);
}

void LoadHost::heard(const QByteArray& content)
{
    // A message that does not parse is ignored and does not count as hearing from the server; an
    // unknown type counts but does nothing.
    const auto message = ServerMessage::read(content);
    if (!message)
        return;
    lastHeard_ = Clock::now();
    const QString& type = message->type();
    if (type == u"challenge")
        answerChallenge(*message);
    else if (type == u"ready")
        registeredAs(*message);
    else if (type == u"offer")
        offered(*message);
    else if (type == u"error")
        refused(*message);
}

void LoadHost::answerChallenge(const ServerMessage& message)
{
    // sign yields either the answer object to send or a reason, and a reason fails the connection.
    const auto answer = ChallengeAnswer::sign(message.text(QLatin1StringView("nonce")), key_);
    if (const QString* why = std::get_if<QString>(&answer)) {
        fail(*why);
        return;
    }
    control_->send(std::get<QJsonObject>(answer));
}

void LoadHost::registeredAs(const ServerMessage& message)
{
    // The ID is kept across failures for the next hello; a ready without an ID keeps the old one.
    if (const auto id = message.text(QLatin1StringView("id")))
        id_ = *id;
    registered_ = true;
    // A host that reaches ready again starts its next back-off from the first step.
    backoff_.reset();
    // This arming replaces the connect deadline with the first ping.
    arm(firstPing(), &LoadHost::pingTick);
    observer_.registered(*this);
}

void LoadHost::offered(const ServerMessage& message)
{
    // Offers that do not parse, or that come while maxJoins pipes are open, are dropped.
    if (const auto offer = CallOffer::read(message); offer && int(pipes_.size()) < ControlLink::maxJoins)
        joinPipe(*offer);
}

void LoadHost::refused(const ServerMessage& message)
{
    // A missing reason reads as "?", so the failure text becomes "refused: ?".
    const auto reason = message.text(QLatin1StringView("reason")).value_or(QStringLiteral("?"));
    // Refused as who it claimed to be: the app's link then asks for a new ID.
    if (reason == u"auth")
        id_.clear();
    fail(QStringLiteral("refused: ") + reason);
}

void LoadHost::joinPipe(const CallOffer& offer)
{
    const QJsonObject join = HostMessages::join(offer.session, offer.joinKey);
    const std::weak_ptr<LoadHost> weak = weak_from_this();
    // Numbers only grow, so a pipe erasing its own number on end never removes a newer pipe.
    const quint64 number = nextPipe_++;
    pipes_[number] = LoadSocket::open(loop_, route_,
                                      {[join](LoadSocket& socket) { socket.send(join); },
                                       [weak, session = offer.session](const QByteArray& content) {
                                           const auto reply = ServerMessage::read(content);
                                           // Only an "ok" reply counts as joined; any other reply
                                           // is ignored and the pipe stays open.
                                           if (const auto self = weak.lock(); self && reply && reply->type() == u"ok")
                                               self->observer_.joined(session);
                                       },
                                       [weak, number](const QString&) {
                                           // The ended pipe drops out of pipes_, which is also
                                           // what frees a slot under maxJoins.
                                           if (const auto self = weak.lock())
                                               self->pipes_.erase(number);
                                       }});
}

} // namespace ryn::bench
