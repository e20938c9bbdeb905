// Finding a path to the host: dialling by machine ID through the pairing server or by address,
// the attempts and their time limits, adopting a ready connection, and reconnecting.
#include "viewer/client/stream_client.h"

#include "base/digits.h"
#include "base/media_time.h"
#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "power/wake_on_lan.h"
#include "protocol/session/stream_security.h"
#include "protocol/udp/local_addresses.h"
#include "viewer/client/host_state_text.h"

namespace ryn {

// The text shown when a direct or LAN path is adopted; a joined relay pipe uses its own text
// instead.
UserText StreamClient::linkUpText()
{
    return UserText(QStringLiteral("screen.status.linkUp"));
}

// An attempt is known by the generation it began in. resetSession bumps generation_, so every
// callback still holding an older number sees false and drops its work.
bool StreamClient::isCurrent(int generation) const
{
    return generation_.load() == generation;
}

// Handed to ConnectAttempt so a running attempt can ask, at any later point, whether it still
// matters. The client is held weakly, so the check answers false once the client is gone rather
// than keeping it alive.
std::function<bool()> StreamClient::currentCheck(int generation) const
{
    return [weak = weak_from_this(), generation] {
        const auto self = weak.lock();
        return self && self->isCurrent(generation);
    };
}

// Runs `task` on the receive queue after `delay` while the client lives and the attempt is current.
template <typename F>
void StreamClient::later(std::chrono::milliseconds delay, int generation, F task)
{
    queue_->asyncAfter(delay, [weak = weak_from_this(), generation, task = std::move(task)] {
        // wantsConnection_ is read when the task runs, not when it was queued. A bad ID, a rate
        // limit, an auth failure or a kick that clears it in between stops the task even though
        // the generation is unchanged.
        if (const auto self = weak.lock(); self && self->isCurrent(generation) && self->wantsConnection_)
            task(*self);
    });
}

// The user's dial by machine ID. The ID is checked before anything changes, and the relay dial
// then runs on the receive queue. setDial stores the digits both as the device ID and as the relay
// target, and that relay target is what later makes reconnect dial the relay again rather than an
// address.
void StreamClient::connect(const QString& id, const QString& passcode)
{
    const QString digits = digitsOf(id);
    // An invalid ID fails on the spot, leaving wantsConnection_ and the stored dial untouched.
    if (!StreamSecurity::isValidDeviceID(digits)) {
        showFailure(UserText(QStringLiteral("screen.status.badID")));
        return;
    }
    const QString code = digitsOf(passcode);
    // The log records only whether a passcode was given and how many digits it has, never the
    // digits themselves.
    streamLog(QStringLiteral("GỌI máy ") + digits + QStringLiteral(" — mã ")
              + (code.isEmpty() ? QStringLiteral("CHƯA CÓ") : QString::number(code.size()) + QStringLiteral(" chữ số")));
    // A new dial starts out assuming the passcode is fine; only an authFailed from the host raises
    // the flag again.
    if (std::exchange(needsPasscode_, false))
        emit needsPasscodeChanged();
    ++userDial_;
    wantsConnection_ = true;
    setDial({digits, code, std::nullopt, digits});
    setState(State::connecting);
    setMessage(UserText(QStringLiteral("screen.status.finding"), {digits}));
    // resetSession runs first, so dialRelay gets the new generation and every callback of the
    // previous attempt goes stale. lanRefused_ is cleared only here: a fresh user dial may try the
    // LAN again, while reconnects of the same call keep skipping it.
    queue_->async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->resetSession();
            self->lanRefused_ = false;
            self->dialRelay(self->generation_);
        }
    });
}

// Dial by address. Unlike connect, the ID is not validated and no state or message is set here;
// startDirect does both on the queue. Because no relay target is stored, reconnect comes back to
// startDirect.
void StreamClient::connectDirect(const QString& host, quint16 port, const QString& id, const QString& passcode)
{
    ++userDial_;
    wantsConnection_ = true;
    const DirectTarget target{host, port};
    setDial({digitsOf(id), digitsOf(passcode), target, std::nullopt});
    queue_->async([weak = weak_from_this(), target] {
        if (const auto self = weak.lock())
            self->startDirect(target);
    });
}

// On the receive queue: a direct dial of the user's, or a reconnect.
void StreamClient::startDirect(const DirectTarget& target)
{
    // The reset comes first so that the generation read next is this attempt's own number.
    resetSession();
    const int generation = generation_;
    onMain([this, host = target.host] {
        setState(State::connecting);
        setMessage(UserText(QStringLiteral("screen.status.connectingTo"), {host}));
    });
    // On failure the host is shown as unreachable and the call keeps going: scheduleReconnect
    // leads back here through reconnect, because the dial has only a direct target.
    const auto finished = [weak = weak_from_this(), generation, host = target.host](Connection::Ptr ready) {
        const auto self = weak.lock();
        if (!self || !self->isCurrent(generation))
            return;
        if (ready) {
            self->adopt(std::move(ready), linkUpText());
            return;
        }
        self->onMain([self = self.get(), host] { self->showFailure(UserText(QStringLiteral("screen.status.unreachable"), {host})); });
        self->scheduleReconnect(generation);
    };
    // Port zero can't be dialled. It fails at once through the same callback, so it is still
    // reported and still schedules a reconnect.
    if (target.port == 0) {
        finished(nullptr);
        return;
    }
    // The list keeps weak references, which resetSession locks in order to cancel; an attempt that
    // has already finished is not kept alive by it.
    attempts_.push_back(
        ConnectAttempt::start(target.host, target.port, *queue_, std::nullopt, currentCheck(generation), finished));
}

// Ends everything of the current attempt: the LAN flags, pending connect attempts, the path and
// the sender's path. It then bumps generation_, which makes every callback carrying the old number
// stand down.
void StreamClient::resetSession()
{
    thoiDucLo_ = false;
    connected_ = false;
    lanSession_.clear();
    // std::exchange empties the list before cancelling, so the next attempt starts with an empty
    // list; entries that no longer live are skipped.
    for (const auto& attempt : std::exchange(attempts_, {})) {
        if (const auto running = attempt.lock())
            running->cancel();
    }
    dropPath();
    usesWebSocket_ = false;
    ++generation_;
}

// Tears down the path but not the attempt. The generation is left as it is, so fallBackToRelay can
// keep going within the same call.
void StreamClient::dropPath()
{
    dropLeavingPath();
    if (const auto connection = std::exchange(conn_, nullptr))
        connection->cancel();
    reader_.reset();
    onSendQueue([](SessionSender& sender) { sender.resetPath({}); });
}

// Makes connection the path. It becomes conn_ and the sender is pointed at it, and only then is a
// different previous connection cancelled. Adopting the connection that is already current does
// not cancel it.
void StreamClient::adopt(Connection::Ptr connection, const UserText& text)
{
    const Connection::Ptr old = std::exchange(conn_, connection);
    usesWebSocket_ = connection->kind() == Connection::Kind::webSocket;
    reader_.reset();
    pointSenderAt(connection);
    if (old && old != connection)
        old->cancel();
    transportReady(text);
}

// Starts reading and a tick chain for the new path. lastArrivalAt_ is zeroed so that the frame
// watchdog measures from connectedAt_ until this path's first frame. ++tickChain_ makes a chain
// armed for an earlier path stop at its next tick.
void StreamClient::transportReady(const UserText& text)
{
    armReceive();
    connectedAt_ = mediaTime();
    lastArrivalAt_ = 0;
    onMain([this, text] { showLinkUp(text); });
    armTick(generation_, ++tickChain_);
}

// The state stays connecting even though the transport is up; markConnected moves it to connected
// only when the host's hello arrives.
void StreamClient::showLinkUp(const UserText& text)
{
    setState(State::connecting);
    setMessage(text);
    startClipboardWatch();
}

// Checks the ID and the server, probes the public address, then asks the server for a ticket with
// whatever candidates the probe gave. The answer and the timeout both go through one OnceBox,
// which then calls handleTicket.
void StreamClient::dialRelay(int generation)
{
    // Rechecked here because timers, recalls and wait callbacks also reach dialRelay, and their
    // attempt may have been superseded.
    if (!wantsConnection_ || !isCurrent(generation))
        return;
    const QString id = digitsOf(dial().deviceID);
    if (!StreamSecurity::isValidDeviceID(id)) {
        // The ID is checked again because reconnects and recalls arrive here without going through
        // connect. handleTicket's badID case clears wantsConnection_, which ends the call.
        handleTicket(RelayDialer::Failure{RelayDialer::Failure::Kind::badID, {}}, generation);
        return;
    }
    if (!dialer_) {
        // With no server this counts as a network failure. It goes to waitForHost, whose recall
        // retries the dial every times_.waitRecall.
        handleTicket(RelayDialer::Failure::network(UserText(QStringLiteral("screen.relay.noServer"))), generation);
        return;
    }
    // Blocks this queue, never the interface, for at most the probe's limit.
    std::optional<P2P::Probe> probe = P2P::probePublicAddress(dialer_->probeEndpoint(), times_.probeSeconds);
    // A probe without a socket can't supply local candidates, so it is dropped and the request
    // goes out without one.
    if (probe && !probe->socket)
        probe.reset();
    const QStringList candidates = probe ? P2P::localCandidates(*probe->socket, probe->publicAddress) : QStringList();
    const auto box = std::make_shared<OnceBox<RelayDialer::TicketResult>>(
        [weak = weak_from_this(), generation](RelayDialer::TicketResult result) {
            if (const auto self = weak.lock())
                self->handleTicket(result, generation);
        });
    const auto request = dialer_->requestTicket(id, candidates, probe, *queue_,
                                                [box](RelayDialer::TicketResult result) { box->fire(result); });
    // Held weakly: a request lets go of itself once answered, on this queue.
    queue_->asyncAfter(times_.ticket, [box, weak = std::weak_ptr(request)] {
        // The request is cancelled only when fire reports that the timeout's noAnswer was taken
        // and the request is still alive.
        if (const auto running = weak.lock(); box->fire(RelayDialer::Failure::noAnswer()) && running)
            running->cancel();
    });
}

void StreamClient::handleTicket(const RelayDialer::TicketResult& result, int generation)
{
    if (!wantsConnection_ || !isCurrent(generation))
        return;
    if (const auto* failure = std::get_if<RelayDialer::Failure>(&result)) {
        const UserText text = failure->text();
        streamLog(QStringLiteral("xin phiếu HỎNG: ") + failure->message());
        using Kind = RelayDialer::Failure::Kind;
        // unavailable and network mean the host may come back, so the client waits for it.
        // rateLimit and badID clear wantsConnection_, which stops every pending timer of the call.
        // expired shows its text but keeps the call, redialling after times_.reconnect.
        switch (failure->kind) {
        case Kind::unavailable:
        case Kind::network:
            waitForHost(generation, text);
            return;
        case Kind::rateLimit:
        case Kind::badID:
            wantsConnection_ = false;
            onMain([this, text] { showFailure(text); });
            return;
        case Kind::expired:
            onMain([this, text] { showFailure(text); });
            scheduleReconnect(generation);
            return;
        }
        return;
    }
    const auto& ticket = std::get<RelayDialer::Ticket>(result);
    const bool lanKnown = ticket.lan.has_value();
    // Only a LAN address on one of this machine's subnets counts as the same network; a ticket
    // with no LAN address counts as a different network.
    const bool sameNetwork = lanKnown && WakeOnLAN::isOnLocalSubnet(*ticket.lan);
    streamLog(QStringLiteral("có phiếu ") + ticket.session.left(8) + QStringLiteral(" — LAN máy kia: ")
              + ticket.lan.value_or(QStringLiteral("không khai"))
              + (!lanKnown ? QString() : sameNetwork ? QStringLiteral(" (cùng mạng)") : QStringLiteral(" (khác mạng)")));
    // The punch starts for every ticket, whichever path is dialled after it.
    startPunchFromTicket(ticket, generation);
    // The LAN address is the server's word, and whatever answers there gets the passcode's proof:
    // a first contact goes by the server, and only a host whose key is pinned is dialled there,
    // since its greeting must then show that key.
    const bool pinned = StreamSecurity::hasPinnedKey(dial().deviceID, defaults_);
    if (sameNetwork && !pinned)
        streamLog(QStringLiteral("LAN: chưa giữ khoá của máy này — lần đầu nối qua máy chủ"));
    // All four conditions must hold for the LAN: the same network, a pinned key, a nonzero port
    // and no earlier refusal in this call. Otherwise the relay pipe is used; for example, a pinned
    // host on the same subnet whose ticket port is 0 goes by the relay.
    if (sameNetwork && pinned && ticket.port != 0 && !lanRefused_)
        attemptLan(ticket, generation);
    else
        connectViaRelayPipe(ticket.session, generation);
}

// A LAN attempt bounded by times_.lanAttempt. On failure, the same ticket's session goes to the
// relay pipe. On success, thoiDucLo_ is set and lanSession_ keeps the ticket's session alongside
// the adopted path.
void StreamClient::attemptLan(const RelayDialer::Ticket& ticket, int generation)
{
    const auto finished = [weak = weak_from_this(), generation, ticket](Connection::Ptr ready) {
        const auto self = weak.lock();
        if (!self || !self->isCurrent(generation))
            return;
        if (!ready) {
            self->connectViaRelayPipe(ticket.session, generation);
            return;
        }
        self->thoiDucLo_ = true;
        self->lanSession_ = ticket.session;
        self->adopt(std::move(ready), linkUpText());
    };
    attempts_.push_back(ConnectAttempt::start(*ticket.lan, ticket.port, *queue_, times_.lanAttempt,
                                              currentCheck(generation), finished));
}

// The host let the LAN connection in and closed it before its hello: it takes none from this
// machine. The call goes on over the relay, whose pipe the host joined with the call's offer; the
// punch, which waits for its start, goes on too. Later dials of this call leave the LAN out.
void StreamClient::fallBackToRelay(const QString& session)
{
    streamLog(QStringLiteral("LAN: máy kia đóng kết nối trước khi chào — nối tiếp qua máy chủ"));
    // This is set before the relay dial, so every reconnect of this call skips the LAN; only
    // connect clears it.
    lanRefused_ = true;
    thoiDucLo_ = false;
    // dropPath is used rather than resetSession, so the generation stays and the punch and the
    // pending callbacks of this attempt remain current.
    dropPath();
    connectViaRelayPipe(session, generation_);
}

// Asks the server to join the ticket's session and hands the result to relayJoinEnded, bounded by
// times_.ticket. A timeout reports expired, which shows a failure and schedules a reconnect.
void StreamClient::connectViaRelayPipe(const QString& session, int generation)
{
    if (!wantsConnection_ || !isCurrent(generation))
        return;
    streamLog(QStringLiteral("nối qua máy chủ: xin ghép ống phiên ") + session.left(8));
    onMain([this] { setMessage(UserText(QStringLiteral("screen.status.viaServer"))); });
    const auto box = std::make_shared<OnceBox<RelayDialer::JoinResult>>(
        [weak = weak_from_this(), generation](RelayDialer::JoinResult result) {
            if (const auto self = weak.lock())
                self->relayJoinEnded(result, generation);
            else if (const auto* joined = std::get_if<Connection::Ptr>(&result))
                (*joined)->cancel();
        });
    const auto request =
        dialer_->joinSession(session, *queue_, [box](RelayDialer::JoinResult result) { box->fire(result); });
    queue_->asyncAfter(times_.ticket, [box, weak = std::weak_ptr(request)] {
        if (const auto running = weak.lock(); box->fire(RelayDialer::Failure{RelayDialer::Failure::Kind::expired, {}}) && running)
            running->cancel();
    });
}

// A pipe that arrives for a stale or abandoned attempt is cancelled. A failure shows its text and
// schedules a reconnect. A pipe gets a state handler and is adopted.
void StreamClient::relayJoinEnded(const RelayDialer::JoinResult& result, int generation)
{
    const auto* joined = std::get_if<Connection::Ptr>(&result);
    if (!wantsConnection_ || !isCurrent(generation)) {
        if (joined)
            (*joined)->cancel();
        return;
    }
    if (!joined) {
        const RelayDialer::Failure& failure = std::get<RelayDialer::Failure>(result);
        const UserText text = failure.text();
        streamLog(QStringLiteral("nối qua máy chủ HỎNG: ") + failure.message());
        onMain([this, text] { showFailure(text); });
        scheduleReconnect(generation);
        return;
    }
    const Connection::Ptr connection = *joined;
    // The handler holds both the client and the pipe weakly, so the connection that stores it
    // keeps neither of them alive.
    connection->setStateHandler(
        [weak = weak_from_this(), pipe = std::weak_ptr(connection)](Connection::State state, const QString& error) {
            const auto self = weak.lock();
            if (const auto live = pipe.lock(); self && live)
                self->relayPipeStateChanged(live, state, error);
        });
    streamLog(QStringLiteral("nối qua máy chủ: ghép ống XONG — chờ bắt tay"));
    adopt(connection, UserText(QStringLiteral("screen.status.linkUpRelay")));
}

void StreamClient::relayPipeStateChanged(const Connection::Ptr& connection, Connection::State state,
                                         const QString& error)
{
    // States of a pipe that is no longer conn_ are ignored, so a replaced pipe cancelling itself
    // neither fails nor idles the current path. failed reconnects, while cancelled only returns to
    // idle without redialling.
    if (connection != conn_)
        return;
    if (state == Connection::State::failed) {
        onMain([this, error] { showFailure(UserText(QStringLiteral("screen.status.error"), {error})); });
        scheduleReconnect(generation_);
    } else if (state == Connection::State::cancelled) {
        onMain([this] { setState(State::idle); });
    }
}

// Shows the text and arms a recall. With a server, it also watches the host through the relay:
// reports update the host state, and the end of the wait comes back through wakeWaitEnded. Any
// earlier wait is cancelled first, so only one watch runs at a time.
void StreamClient::waitForHost(int generation, const UserText& text)
{
    onMain([this, text] {
        setState(State::connecting);
        setMessage(text);
    });
    scheduleWaitRecall(generation);
    if (const auto earlier = std::exchange(cancelWait_, nullptr))
        earlier->cancel();
    // Without a server only the recall is armed, and it keeps redialling every times_.waitRecall.
    if (!dialer_)
        return;
    const auto box = std::make_shared<OnceBox<RelayDialer::WaitEnd>>(
        [weak = weak_from_this(), generation](RelayDialer::WaitEnd end) {
            if (const auto self = weak.lock())
                self->wakeWaitEnded(end, generation);
        });
    cancelWait_ = dialer_->waitForHost(
        digitsOf(dial().deviceID), *queue_,
        [weak = weak_from_this(), generation](RelayDialer::HostState report) {
            const auto self = weak.lock();
            // Reports for a superseded attempt are dropped; current ones are applied on the main
            // thread.
            if (self && self->isCurrent(generation))
                self->onMain([self = self.get(), report] { self->applyHostState(report); });
        },
        [box](RelayDialer::WaitEnd end) { box->fire(end); });
}

void StreamClient::applyHostState(const RelayDialer::HostState& report)
{
    // Each signal fires only when its own value changed, but the message is set on every report.
    if (wakeAt_ != report.wakeAt) {
        wakeAt_ = report.wakeAt;
        emit wakeAtChanged();
    }
    if (std::exchange(hostState_, report) != report)
        emit hostStateChanged();
    setMessage(HostStateText::of(report));
}

void StreamClient::wakeWaitEnded(RelayDialer::WaitEnd end, int generation)
{
    if (!wantsConnection_ || !isCurrent(generation))
        return;
    // hostOnline dials at once. Any other end waits times_.waitRetry and goes through later, so a
    // stale or abandoned call skips the redial.
    if (end == RelayDialer::WaitEnd::hostOnline) {
        onMain([this] { setMessage(UserText(QStringLiteral("screen.status.hostAwake"))); });
        dialRelay(generation);
        return;
    }
    later(times_.waitRetry, generation, [generation](StreamClient& self) { self.dialRelay(generation); });
}

// One recall at a time: a wait that begins again while a recall is armed replaces it, so that the
// recalls of one attempt never multiply.
void StreamClient::scheduleWaitRecall(int generation)
{
    later(times_.waitRecall, generation, [generation, recall = ++recallEpoch_](StreamClient& self) {
        // A newer recall has bumped recallEpoch_, so this one stands down; once a hello has set
        // connected_, the chain ends too. Otherwise it dials and arms the next recall.
        if (self.recallEpoch_ != recall || self.connected_)
            return;
        streamLog(QStringLiteral("vẫn chờ máy kia dậy — gọi lại (nhịp 30 giây)"));
        self.dialRelay(generation);
        self.scheduleWaitRecall(generation);
    });
}

void StreamClient::scheduleReconnect(int generation)
{
    // Every failure of the call funnels here. The same check runs again in reconnect, since the
    // call may be dropped during the delay.
    if (!wantsConnection_ || !isCurrent(generation))
        return;
    later(times_.reconnect, generation, [generation](StreamClient& self) { self.reconnect(generation); });
}

void StreamClient::reconnect(int generation)
{
    if (!wantsConnection_ || !isCurrent(generation))
        return;
    const Dial last = dial();
    // A dial with a relay target goes by the relay again, and one without uses its direct target;
    // with neither, nothing happens. The direct branch leaves the reset to startDirect.
    if (!last.relayTarget) {
        if (last.target)
            startDirect(*last.target);
        return;
    }
    resetSession();
    onMain([this, id = *last.relayTarget] {
        setState(State::connecting);
        setMessage(UserText(QStringLiteral("screen.status.redialling"), {id}));
    });
    // generation_ is read after the reset, so this is the new attempt's number, not the
    // parameter's.
    dialRelay(generation_);
}

} // namespace ryn
