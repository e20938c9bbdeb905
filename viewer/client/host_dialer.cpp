#include "viewer/client/host_dialer.h"

#include "base/digits.h"
#include "base/main_thread.h"
#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "power/wake_on_lan.h"
#include "protocol/session/stream_security.h"
#include "protocol/udp/local_addresses.h"

#include <QCoreApplication>

namespace ryn {

HostDialer::HostDialer(Owner& owner, const std::shared_ptr<SerialQueue>& queue, std::shared_ptr<RelayDialer> dialer,
                       UserDefaults& defaults, const Times& times)
    : owner_(owner), queue_(*queue), punchQueue_(queue), dialer_(std::move(dialer)), defaults_(defaults), times_(times)
{
}

// A punch still running stops at its next look.
HostDialer::~HostDialer()
{
    stop();
}

HostDialer::Dial HostDialer::dial() const
{
    QMutexLocker lock(&dialLock_);
    return dial_;
}

void HostDialer::setDial(Dial dial)
{
    QMutexLocker lock(&dialLock_);
    dial_ = std::move(dial);
}

std::function<bool(quint64)> HostDialer::sessionCheck() const
{
    return [facts = facts_](quint64 session) {
        return facts->wantsConnection.load() && quint64(facts->generation.load()) == session;
    };
}

bool HostDialer::isCurrent(int generation) const
{
    return facts_->generation.load() == generation;
}

bool HostDialer::stillDialling(int generation) const
{
    return wantsConnection() && isCurrent(generation);
}

std::function<bool()> HostDialer::currentCheck(int generation) const
{
    return [weak = weak_from_this(), generation] {
        const auto self = weak.lock();
        return self && self->isCurrent(generation);
    };
}

// Runs `task` on the receive queue after `delay` while the dialer lives and the attempt is current.
template <typename F>
void HostDialer::later(std::chrono::milliseconds delay, int generation, F task)
{
    queue_.asyncAfter(delay, [weak = weak_from_this(), generation, task = std::move(task)] {
        if (const auto self = weak.lock(); self && self->stillDialling(generation))
            task(*self);
    });
}

void HostDialer::dialByID(const QString& id, const QString& passcode)
{
    Q_ASSERT(onThreadOf(QCoreApplication::instance()));
    facts_->wantsConnection = true;
    setDial({id, passcode, std::nullopt, id});
    queue_.async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->resetAttempt();
            self->lanRefused_ = false;
            self->dialRelay(self->generation());
        }
    });
}

void HostDialer::dialAddress(const DirectTarget& target, const QString& id, const QString& passcode)
{
    Q_ASSERT(onThreadOf(QCoreApplication::instance()));
    facts_->wantsConnection = true;
    setDial({id, passcode, target, std::nullopt});
    queue_.async([weak = weak_from_this(), target] {
        if (const auto self = weak.lock())
            self->startDirect(target);
    });
}

void HostDialer::giveUp()
{
    stop();
    owner_.publish([](ClientState& state) { state.setGivenUp(true); });
}

void HostDialer::resetAttempt()
{
    Q_ASSERT(queue_.isCurrent());
    facts_->thoiDucLo = false;
    lanSession_.clear();
    for (const auto& attempt : std::exchange(attempts_, {})) {
        if (const auto running = attempt.lock())
            running->cancel();
    }
    owner_.dropPath();
    owner_.publish([](ClientState& state) { state.setNoDirectPath(false); });
    ++facts_->generation;
}

void HostDialer::cancel()
{
    Q_ASSERT(queue_.isCurrent());
    if (const auto wait = std::exchange(cancelWait_, nullptr))
        wait->cancel();
    replaceDirectPath(*facts_, nullptr, nullptr, generation(), QStringLiteral("cuộc gọi kết thúc"));
    for (const auto& attempt : std::exchange(attempts_, {})) {
        if (const auto running = attempt.lock())
            running->cancel();
    }
}

// A direct dial of the user's, or a reconnect.
void HostDialer::startDirect(const DirectTarget& target)
{
    Q_ASSERT(queue_.isCurrent());
    resetAttempt();
    const int generation = this->generation();
    owner_.publish([host = target.host](ClientState& state) {
        state.setState(ClientState::State::connecting);
        state.setMessage(UserText(QStringLiteral("screen.status.connectingTo"), {host}));
    });
    const auto finished = [weak = weak_from_this(), generation, host = target.host](Connection::Ptr ready) {
        const auto self = weak.lock();
        if (!self || !self->isCurrent(generation))
            return;
        if (ready) {
            self->owner_.takePath(std::move(ready), linkUpText());
            return;
        }
        self->owner_.publish([host](ClientState& state) {
            state.showFailure(UserText(QStringLiteral("screen.status.unreachable"), {host}));
        });
        self->scheduleReconnect(generation);
    };
    if (target.port == 0) {
        finished(nullptr);
        return;
    }
    attempts_.push_back(
        ConnectAttempt::start(target.host, target.port, queue_, std::nullopt, currentCheck(generation), finished));
}

void HostDialer::dialRelay(int generation)
{
    Q_ASSERT(queue_.isCurrent());
    if (!stillDialling(generation))
        return;
    const QString id = digitsOf(dial().deviceID);
    if (!StreamSecurity::isValidDeviceID(id)) {
        handleTicket(RelayDialer::Failure{RelayDialer::Failure::Kind::badID, {}}, generation);
        return;
    }
    if (!dialer_) {
        handleTicket(RelayDialer::Failure::network(UserText(QStringLiteral("screen.relay.noServer"))), generation);
        return;
    }
    // Blocks this queue, never the interface, for at most the probe's limit.
    std::optional<P2P::Probe> probe = P2P::probePublicAddress(dialer_->probeEndpoint(), times_.probeSeconds);
    if (probe && !probe->socket)
        probe.reset();
    const QStringList candidates = probe ? P2P::localCandidates(*probe->socket, probe->publicAddress) : QStringList();
    const auto box = std::make_shared<OnceBox<RelayDialer::TicketResult>>(
        [weak = weak_from_this(), generation](RelayDialer::TicketResult result) {
            if (const auto self = weak.lock())
                self->handleTicket(result, generation);
        });
    const auto request = dialer_->requestTicket(id, candidates, probe, queue_,
                                                [box](RelayDialer::TicketResult result) { box->fire(result); });
    // Held weakly: a request lets go of itself once answered, on this queue.
    queue_.asyncAfter(times_.ticket, [box, weak = std::weak_ptr(request)] {
        if (const auto running = weak.lock(); box->fire(RelayDialer::Failure::noAnswer()) && running)
            running->cancel();
    });
}

void HostDialer::handleTicket(const RelayDialer::TicketResult& result, int generation)
{
    Q_ASSERT(queue_.isCurrent());
    if (!stillDialling(generation))
        return;
    if (const auto* failure = std::get_if<RelayDialer::Failure>(&result)) {
        const UserText text = failure->text();
        streamLog(QStringLiteral("xin phiếu HỎNG: ") + failure->message());
        using Kind = RelayDialer::Failure::Kind;
        switch (failure->kind) {
        case Kind::unavailable:
        case Kind::network:
            waitForHost(generation, text);
            return;
        case Kind::rateLimit:
        case Kind::badID:
            owner_.publish([text](ClientState& state) { state.showFailure(text); });
            giveUp();
            return;
        case Kind::expired:
            owner_.publish([text](ClientState& state) { state.showFailure(text); });
            scheduleReconnect(generation);
            return;
        }
        return;
    }
    const auto& ticket = std::get<RelayDialer::Ticket>(result);
    const bool lanKnown = ticket.lan.has_value();
    const bool sameNetwork = lanKnown && WakeOnLAN::isOnLocalSubnet(*ticket.lan);
    streamLog(QStringLiteral("có phiếu ") + ticket.session.left(8) + QStringLiteral(" — LAN máy kia: ")
              + ticket.lan.value_or(QStringLiteral("không khai"))
              + (!lanKnown ? QString() : sameNetwork ? QStringLiteral(" (cùng mạng)") : QStringLiteral(" (khác mạng)")));
    startPunchFromTicket(ticket, generation);
    // The LAN address is the server's word, and whatever answers there gets the passcode's proof:
    // a first contact goes by the server, and only a host whose key is pinned is dialled there,
    // since its greeting must then show that key.
    const bool pinned = StreamSecurity::hasPinnedKey(dial().deviceID, defaults_);
    if (sameNetwork && !pinned)
        streamLog(QStringLiteral("LAN: chưa giữ khoá của máy này — lần đầu nối qua máy chủ"));
    if (sameNetwork && pinned && ticket.port != 0 && !lanRefused_)
        attemptLan(ticket, generation);
    else
        connectViaRelayPipe(ticket.session, generation);
}

void HostDialer::attemptLan(const RelayDialer::Ticket& ticket, int generation)
{
    const auto finished = [weak = weak_from_this(), generation, ticket](Connection::Ptr ready) {
        const auto self = weak.lock();
        if (!self || !self->isCurrent(generation))
            return;
        if (!ready) {
            self->connectViaRelayPipe(ticket.session, generation);
            return;
        }
        self->facts_->thoiDucLo = true;
        self->lanSession_ = ticket.session;
        self->owner_.takePath(std::move(ready), linkUpText());
    };
    attempts_.push_back(ConnectAttempt::start(*ticket.lan, ticket.port, queue_, times_.lanAttempt,
                                              currentCheck(generation), finished));
}

// A path the host closed before this viewer could prove the passcode on it was refused at the
// host's door, not lost: dialling it again would only be refused again. One closed after the proof
// with no word of why (a refusal, a wrong code, a kick would have said it) was dropped: the host
// keeps a direct pipe's session for the viewer that proved on it, or closes a proof it had no turn
// to check, and the next call is judged anew.
bool HostDialer::pathEnded(PathEnd end)
{
    Q_ASSERT(queue_.isCurrent());
    const QString lanSession = std::exchange(lanSession_, {});
    if (!wantsConnection())
        return false;
    if (end != PathEnd::afterHello && !lanSession.isEmpty()) {
        fallBackToRelay(lanSession);
        return false;
    }
    if (end == PathEnd::afterProof)
        streamLog(QStringLiteral("máy kia đóng kết nối sau bằng chứng mà không nói vì sao — gọi lại"));
    if (end == PathEnd::beforeProof && dial().target) {
        streamLog(QStringLiteral("máy kia đóng kết nối trước khi chào — thôi gọi"));
        owner_.publish([](ClientState& state) { state.showFailure(UserText(QStringLiteral("screen.refused"))); });
        return true;
    }
    owner_.publish([](ClientState& state) { state.showFailure(UserText(QStringLiteral("screen.status.lost"))); });
    scheduleReconnect(generation());
    return false;
}

// The host let the LAN connection in and closed it before its hello: it takes none from this
// machine. The call goes on over the relay, whose pipe the host joined with the call's offer; the
// punch, which waits for its start, goes on too. Later dials of this call leave the LAN out.
void HostDialer::fallBackToRelay(const QString& session)
{
    streamLog(QStringLiteral("LAN: máy kia đóng kết nối trước khi chào — nối tiếp qua máy chủ"));
    lanRefused_ = true;
    facts_->thoiDucLo = false;
    owner_.dropPath();
    connectViaRelayPipe(session, generation());
}

void HostDialer::connectViaRelayPipe(const QString& session, int generation)
{
    if (!stillDialling(generation))
        return;
    streamLog(QStringLiteral("nối qua máy chủ: xin ghép ống phiên ") + session.left(8));
    owner_.publish([](ClientState& state) { state.setMessage(UserText(QStringLiteral("screen.status.viaServer"))); });
    const auto box = std::make_shared<OnceBox<RelayDialer::JoinResult>>(
        [weak = weak_from_this(), generation](RelayDialer::JoinResult result) {
            if (const auto self = weak.lock())
                self->relayJoinEnded(result, generation);
            else if (const auto* joined = std::get_if<Connection::Ptr>(&result))
                (*joined)->cancel();
        });
    const auto request =
        dialer_->joinSession(session, queue_, [box](RelayDialer::JoinResult result) { box->fire(result); });
    queue_.asyncAfter(times_.ticket, [box, weak = std::weak_ptr(request)] {
        if (const auto running = weak.lock(); box->fire(RelayDialer::Failure{RelayDialer::Failure::Kind::expired, {}}) && running)
            running->cancel();
    });
}

void HostDialer::relayJoinEnded(const RelayDialer::JoinResult& result, int generation)
{
    Q_ASSERT(queue_.isCurrent());
    const auto* joined = std::get_if<Connection::Ptr>(&result);
    if (!stillDialling(generation)) {
        if (joined)
            (*joined)->cancel();
        return;
    }
    if (!joined) {
        const RelayDialer::Failure& failure = std::get<RelayDialer::Failure>(result);
        const UserText text = failure.text();
        streamLog(QStringLiteral("nối qua máy chủ HỎNG: ") + failure.message());
        owner_.publish([text](ClientState& state) { state.showFailure(text); });
        scheduleReconnect(generation);
        return;
    }
    const Connection::Ptr connection = *joined;
    connection->setStateHandler(
        [weak = weak_from_this(), pipe = std::weak_ptr(connection)](Connection::State state, const QString&) {
            const auto self = weak.lock();
            if (const auto live = pipe.lock(); self && live)
                self->relayPipeStateChanged(live, state);
        });
    streamLog(QStringLiteral("nối qua máy chủ: ghép ống XONG — chờ bắt tay"));
    owner_.takePath(connection, UserText(QStringLiteral("screen.status.linkUpRelay")));
}

// The pipe's end is the session's to report, from its last read: that read comes after the pipe's
// last message, so a host's refusal there (a wrong passcode, a kick) is what the person sees, never
// the close that follows it.
void HostDialer::relayPipeStateChanged(const Connection::Ptr& connection, Connection::State state)
{
    if (state == Connection::State::cancelled && owner_.holdsPath(connection))
        owner_.publish([](ClientState& shown) { shown.setState(ClientState::State::idle); });
}

void HostDialer::waitForHost(int generation, const UserText& text)
{
    owner_.publish([text](ClientState& state) {
        state.setState(ClientState::State::connecting);
        state.setMessage(text);
    });
    scheduleWaitRecall(generation);
    if (const auto earlier = std::exchange(cancelWait_, nullptr))
        earlier->cancel();
    if (!dialer_)
        return;
    const auto box = std::make_shared<OnceBox<RelayDialer::WaitEnd>>(
        [weak = weak_from_this(), generation](RelayDialer::WaitEnd end) {
            if (const auto self = weak.lock())
                self->wakeWaitEnded(end, generation);
        });
    cancelWait_ = dialer_->waitForHost(
        digitsOf(dial().deviceID), queue_,
        [weak = weak_from_this(), generation](RelayDialer::HostState report) {
            const auto self = weak.lock();
            if (self && self->isCurrent(generation))
                self->owner_.publish([report](ClientState& state) { state.applyHostState(report); });
        },
        [box](RelayDialer::WaitEnd end) { box->fire(end); });
}

void HostDialer::wakeWaitEnded(RelayDialer::WaitEnd end, int generation)
{
    if (!stillDialling(generation))
        return;
    if (end == RelayDialer::WaitEnd::hostOnline) {
        owner_.publish([](ClientState& state) { state.setMessage(UserText(QStringLiteral("screen.status.hostAwake"))); });
        dialRelay(generation);
        return;
    }
    later(times_.waitRetry, generation, [generation](HostDialer& self) { self.dialRelay(generation); });
}

// One recall at a time: a wait that begins again while a recall is armed replaces it, so that the
// recalls of one attempt never multiply.
void HostDialer::scheduleWaitRecall(int generation)
{
    later(times_.waitRecall, generation, [generation, recall = ++recallEpoch_](HostDialer& self) {
        if (self.recallEpoch_ != recall || self.owner_.sessionUp())
            return;
        streamLog(QStringLiteral("vẫn chờ máy kia dậy — gọi lại (nhịp 30 giây)"));
        self.dialRelay(generation);
        self.scheduleWaitRecall(generation);
    });
}

void HostDialer::scheduleReconnect(int generation)
{
    Q_ASSERT(queue_.isCurrent());
    if (!stillDialling(generation))
        return;
    later(times_.reconnect, generation, [generation](HostDialer& self) { self.reconnect(generation); });
}

void HostDialer::reconnect(int generation)
{
    Q_ASSERT(queue_.isCurrent());
    if (!stillDialling(generation))
        return;
    const Dial last = dial();
    if (!last.relayTarget) {
        if (last.target)
            startDirect(*last.target);
        return;
    }
    resetAttempt();
    owner_.publish([id = *last.relayTarget](ClientState& state) {
        state.setState(ClientState::State::connecting);
        state.setMessage(UserText(QStringLiteral("screen.status.redialling"), {id}));
    });
    dialRelay(this->generation());
}

} // namespace ryn
