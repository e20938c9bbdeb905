/*
 * Runs the host's direct UDP path beside the pairing server's relay. On each registration it
 * probes a public address on a worker thread and announces its candidates over the control socket.
 * It keeps the socket's mapping alive, punches toward a caller once that caller has joined its
 * session pipe, and turns a successful punch into a DirectPipe bridged to the local listening
 * port. Worker threads come back to the link's queue only through the Door. An epoch bumped on
 * every registration and unregistration discards results meant for an older connection. The fields
 * other threads read sit under lock_, while epoch_ and punching_ are changed without it by code
 * running on the queue.
 */
#include "pairing/host_direct_path.h"

#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "pairing/host_messages.h"
#include "platform/net/host_port.h"
#include "power/wake_on_lan.h"
#include "protocol/udp/hole_punch.h"
#include "protocol/udp/local_addresses.h"
#include "protocol/udp/loopback_bridge.h"
#include "protocol/udp/punch_task.h"
#include "protocol/udp/socket_address.h"
#include "protocol/udp/udp_socket.h"

#include <QMutexLocker>

namespace ryn {

namespace {

using Steady = std::chrono::steady_clock;

} // namespace

// The way back to the link's queue from the probe's and the punches' threads: closed when the path
// stops, so that nothing is posted to a queue that is about to go.
class HostDirectPath::Door {
public:
    // close() clears the pointer under the same lock post() takes, so a post either reaches the
    // queue before the close or is dropped.
    explicit Door(SerialQueue& queue) : queue_(&queue) {}
    void post(std::function<void()> task)
    {
        QMutexLocker hold(&lock_);
        if (queue_)
            queue_->async(std::move(task));
    }
    void close()
    {
        QMutexLocker hold(&lock_);
        queue_ = nullptr;
    }

private:
    QMutex lock_;
    SerialQueue* queue_;
};

namespace {

// Gives the host of a host:port string. A string that cannot be split comes back as it was.
QString hostPart(const QString& address)
{
    const auto written = net::splitHostPort(address);
    return written ? written->host : address;
}

} // namespace

std::shared_ptr<HostDirectPath> HostDirectPath::create(SerialQueue& queue, std::function<quint16()> listeningPort,
                                                       std::function<bool()> allowsDirectLAN, Times times,
                                                       CallerCandidates::Rules rules)
{
    // The path is handed out as a shared_ptr because its threads and callbacks hold it through
    // weak_from_this, which needs shared ownership.
    return std::shared_ptr<HostDirectPath>(
        new HostDirectPath(queue, std::move(listeningPort), std::move(allowsDirectLAN), times, rules));
}

HostDirectPath::HostDirectPath(SerialQueue& queue, std::function<quint16()> listeningPort,
                               std::function<bool()> allowsDirectLAN, Times times, CallerCandidates::Rules rules)
    : queue_(queue)
    , listeningPort_(std::move(listeningPort))
    , allowsDirectLAN_(std::move(allowsDirectLAN))
    , times_(times)
    , rules_(rules)
    , door_(std::make_shared<Door>(queue))
{
}

QStringList HostDirectPath::candidates() const
{
    QMutexLocker hold(&lock_);
    return candidates_;
}

std::optional<QString> HostDirectPath::lanAddress() const
{
    // An unset allowsDirectLAN_ allows the LAN address. A set one that answers false hides it.
    if (allowsDirectLAN_ && !allowsDirectLAN_())
        return std::nullopt;
    const auto primary = WakeOnLAN::primaryInterface();
    return primary ? std::optional<QString>(primary->ip) : std::nullopt;
}

QString HostDirectPath::stun() const
{
    QMutexLocker hold(&lock_);
    return stun_;
}

void HostDirectPath::setOnOngThang(std::function<void(const QString&)> callback)
{
    QMutexLocker hold(&lock_);
    onOngThang_ = std::move(callback);
}

std::function<void(const QString&)> HostDirectPath::onOngThang() const
{
    QMutexLocker hold(&lock_);
    return onOngThang_;
}

void HostDirectPath::setOnCallerAddress(std::function<void(const QString&, const QString&)> callback)
{
    QMutexLocker hold(&lock_);
    onCallerAddress_ = std::move(callback);
}

void HostDirectPath::tellCallerAddress(const QString& caller, const QString& address) const
{
    // The callback is copied under the lock and called outside it, so a callback that calls back
    // into this path does not block on lock_.
    std::function<void(const QString&, const QString&)> callback;
    {
        QMutexLocker hold(&lock_);
        callback = onCallerAddress_;
    }
    if (callback)
        callback(caller, address);
}

void HostDirectPath::offered(const CallOffer& offer)
{
    // Both an address and a named caller are needed. An offer missing either reports nothing.
    if (const auto address = offer.callerAddress(); address && !offer.from.isEmpty())
        tellCallerAddress(offer.from, *address);
}

void HostDirectPath::registered(const QString& stun, const PairingSocket::Ptr& control)
{
    if (stopped_)
        return;
    // Bumping the epoch makes a probe still running for an earlier registration close its socket
    // when it returns.
    ++epoch_;
    control_ = control;
    probeStun_ = stun;
    // Every new registration probes anew: the network may have changed since the last one.
    probe();
}

void HostDirectPath::unregistered()
{
    // A probe that returns after the connection dropped is discarded, because its epoch no longer
    // matches.
    ++epoch_;
    control_.reset();
}

void HostDirectPath::probe()
{
    // The probe can block for up to probeSeconds, so it runs on a detached thread. It captures the
    // stun server and the epoch by value, and only its result comes back, through the door.
    P2P::runDetached("ryn.p2p.probe", [weak = weak_from_this(), door = door_, stun = probeStun_, epoch = epoch_,
                                       seconds = times_.probeSeconds] {
        auto probe = P2P::probePublicAddress(stun, seconds);
        door->post([weak, epoch, probe]() mutable {
            // If the path is gone by then, nothing else holds the probe's socket, so it is closed
            // here.
            if (const auto self = weak.lock())
                self->probed(epoch, std::move(probe));
            else if (probe && probe->socket)
                probe->socket->close();
        });
    });
}

void HostDirectPath::probed(quint64 epoch, std::optional<P2P::Probe> probe)
{
    // A failed probe leaves the previous socket and candidates in place.
    if (!probe || !probe->socket) {
        streamLog(QStringLiteral("P2P: không mở được socket dò đường"));
        return;
    }
    // The connection that asked is gone, or a newer probe is on its way.
    if (stopped_ || epoch != epoch_ || !control_.lock()) {
        probe->socket->close();
        return;
    }
    // Candidates are worked out outside the lock from the new socket and the public address, which
    // may be absent.
    const QStringList candidates = P2P::localCandidates(*probe->socket, probe->publicAddress);
    std::shared_ptr<UDPSocket> previous;
    bool previousInPipe = false;
    {
        QMutexLocker hold(&lock_);
        // The new socket replaces the old one. The old one is closed below only if the live pipe
        // does not still read it.
        previous = std::exchange(socket_, probe->socket);
        candidates_ = candidates;
        stun_ = probeStun_;
        // A live pipe keeps its socket until it closes, and closes it then.
        previousInPipe = pipe_ && pipeSocket_ == previous;
    }
    if (previous && !previousInPipe)
        previous->close();
    startKeepAlive();
    sendCandidates();
    streamLog(QStringLiteral("P2P: khai %1 ứng viên, công cộng ").arg(candidates.size())
              + probe->publicAddress.value_or(QStringLiteral("không rõ")));
}

void HostDirectPath::sendCandidates()
{
    const QStringList candidates = this->candidates();
    const PairingSocket::Ptr control = control_.lock();
    // Nothing is sent without a live control socket or without candidates, for example after a
    // pipe took the socket and cleared them.
    if (!control || candidates.isEmpty())
        return;
    // With no listening-port function, port 0 is announced.
    control->sendJson(HostMessages::candidates(listeningPort_ ? listeningPort_() : quint16(0), candidates, lanAddress()));
}

// The socket's reader while no punch runs: the keep-alive, which also reads whatever comes.
void HostDirectPath::startKeepAlive()
{
    std::shared_ptr<UDPSocket> socket;
    QString stun;
    {
        QMutexLocker hold(&lock_);
        socket = socket_;
        stun = stun_;
    }
    // Replacing the thread stops the one before and waits for it; a stop cuts its wait short.
    keepAlive_ = {};
    // There is no keep-alive while any punch runs, because the punch reads the socket itself.
    // punched() starts it again.
    if (!socket || socket->isClosed() || punching_ > 0)
        return;
    keepAlive_ = std::jthread([socket, stun, interval = times_.keepAlive](std::stop_token stop) {
        pthread_setname_np(pthread_self(), "ryn.p2p.keep");
        P2P::keepAlive(stun, socket, stop, P2P::KeepAliveTimes{interval});
    });
}

std::function<void()> HostDirectPath::punchOnceJoined(const CallOffer& offer)
{
    // The returned function may be called off the queue, once the caller has joined. It only
    // posts, so punch() always runs on the link's queue.
    return [weak = weak_from_this(), door = door_, offer] {
        door->post([weak, offer] {
            if (const auto self = weak.lock())
                self->punch(offer);
        });
    };
}

void HostDirectPath::punch(const CallOffer& offer)
{
    if (stopped_)
        return;
    std::shared_ptr<UDPSocket> socket;
    {
        QMutexLocker hold(&lock_);
        socket = socket_;
    }
    if (!offer.punchAt || !socket)
        return;
    // The targets are the caller's candidates filtered by rules_ against this machine's
    // interfaces. An empty list means this host only answers the caller's probes.
    const QStringList targets =
        CallerCandidates::punchable(offer.peerCands, CallerCandidates::Machine::from(net::listInterfaces()), rules_);
    // With maxPunches punches already running, this session stays on the relayed path.
    if (punching_ >= maxPunches) {
        streamLog(QStringLiteral("P2P: đã có %1 lượt đục lỗ đang chạy — phiên %2 chỉ đi qua máy chủ")
                      .arg(maxPunches)
                      .arg(offer.session.left(8)));
        return;
    }
    {
        QMutexLocker hold(&lock_);
        // Recording the session ends any older punch, since punchShouldStop compares its own
        // session with phienDucLo_.
        phienDucLo_ = offer.session;
    }
    ++punching_;
    // The punch reads the socket from now on.
    keepAlive_ = {};
    // A caller on this very machine, or one whose addresses the server left out, still punches
    // towards this one: its probes are answered where they come from.
    if (targets.isEmpty())
        streamLog(QStringLiteral("P2P: không đục tới ứng viên nào của người gọi — chỉ chờ nó đục tới rồi trả lời"));
    // offer.punchAt is turned, through its milliseconds since the epoch, into a P2P::WallClock
    // start time.
    const auto start = P2P::WallClock::time_point(std::chrono::milliseconds(offer.punchAt->toMSecsSinceEpoch()));
    P2P::runDetached("ryn.punch", [weak = weak_from_this(), door = door_, socket, targets, session = offer.session,
                                   caller = offer.from, start, times = times_] {
        // The duration covers the whole punch call and feeds both the log and ducLoMs_.
        const Steady::time_point began = Steady::now();
        const QByteArray token = P2P::punchToken(session);
        // The punch checks this while it runs. It reaches the path through a weak pointer, so the
        // thread never keeps the path alive.
        const auto shouldStop = [weak, session] { return punchShouldStop(weak, session); };
        const auto peer = targets.isEmpty()
                              ? P2P::answerPunch(*socket, token, start, shouldStop, times.windowSeconds, times.cycleSeconds)
                              : P2P::punchAsHost(*socket, targets, token, start, shouldStop, times.firstPhaseSeconds,
                                                 times.windowSeconds, times.cycleSeconds);
        const Steady::duration took = Steady::now() - began;
        door->post([weak, peer, socket, session, caller, count = int(targets.size()), took] {
            if (const auto self = weak.lock())
                self->punched(peer, socket, {session, caller}, count, took);
        });
    });
}

bool HostDirectPath::punchShouldStop(const std::weak_ptr<HostDirectPath>& weak, const QString& session)
{
    const auto self = weak.lock();
    if (!self)
        return true;
    QMutexLocker hold(&self->lock_);
    // A punch stops once the path is closed, once any pipe exists, or once a newer offer has
    // replaced its session.
    return self->closed_ || self->pipe_ || self->phienDucLo_ != session;
}

void HostDirectPath::punched(const std::optional<QString>& peer, const std::shared_ptr<UDPSocket>& socket,
                             const Call& call, int candidates, Steady::duration took)
{
    // This balances the increment in punch() and frees room under maxPunches.
    --punching_;
    if (!peer) {
        streamLog(QStringLiteral("P2P: không đục được lỗ tới %1 ứng viên sau %2 giây, dùng máy chủ")
                      .arg(candidates)
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(took).count()));
    } else {
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        // The duration of the latest successful punch, in milliseconds.
        ducLoMs_ = double(ms);
        streamLog(QStringLiteral("P2P: ĐỤC LỖ ĐƯỢC tới ") + *peer
                  + QStringLiteral(" sau %1 ms — cổng %2").arg(ms).arg(socket->port()));
        if (!stopped_)
            openDirectPipe(*peer, socket, call);
    }
    // A socket no pipe took waits for the next call: read again, its mapping kept.
    if (!stopped_)
        startKeepAlive();
}

void HostDirectPath::openDirectPipe(const QString& address, const std::shared_ptr<UDPSocket>& socket,
                                    const Call& call)
{
    const QList<sockaddr_storage> resolved = P2P::resolve(address);
    if (resolved.isEmpty()) {
        streamLog(QStringLiteral("P2P: đục được lỗ nhưng không đọc nổi địa chỉ ") + address);
        return;
    }
    {
        QMutexLocker hold(&lock_);
        // An existing pipe is kept if it serves this same session, or if it is open and was heard
        // from within pipeHeard. Otherwise the new punch replaces it.
        const bool keep = pipe_
                          && (phienCuaOng_ == call.session
                              || (!pipe_->isClosed() && Steady::now() - pipe_->lastHeard() < times_.pipeHeard));
        if (keep) {
            hold.unlock();
            streamLog(QStringLiteral("P2P: đã có ống thẳng đang chạy — giữ nó, bỏ lượt tới ") + address);
            return;
        }
    }
    // The pipe is created outside the lock, with the first resolved address as its peer.
    const auto pipe = DirectPipe::create(socket, resolved.first(), queue_, {}, times_.pipe);
    std::shared_ptr<DirectPipe> previous;
    {
        QMutexLocker hold(&lock_);
        previous = std::exchange(pipe_, pipe);
        pipeSocket_ = socket;
        phienCuaOng_ = call.session;
        // The new pipe takes the setting chosen before it existed.
        pipe->setDungChanLe(chanLeMongMuon_);
        // Later punches go out from a socket of their own: two readers of one socket would take
        // each other's datagrams.
        if (socket_ == socket) {
            socket_.reset();
            candidates_.clear();
        }
    }
    // The replaced pipe's loopback connection goes with it, so that the stream server drops that
    // session's connection instead of keeping it open with nobody behind it.
    const std::shared_ptr<RelayBox> previousBridge = std::exchange(bridge_, std::make_shared<RelayBox>());
    // The old pipe and bridge are closed after the swap and outside lock_.
    if (previous)
        previous->close(QStringLiteral("thay bằng ống mới tới ") + address);
    if (previousBridge)
        DirectPipe::closeLocalRelay(previousBridge, {});
    // The caller as the pairing server named it for its relayed path too, so that the session
    // listener knows the pipe's bridge for that same caller moving.
    const QString caller = call.caller.isEmpty() ? hostPart(address) : call.caller;
    tellCallerAddress(caller, hostPart(address));
    if (const auto callback = onOngThang())
        callback(caller);

    // The pipe's end, once: told by the pipe itself until the bridge opens, by the bridge after.
    const std::weak_ptr<DirectPipe> weakPipe = pipe;
    // The bridge holds this closure: it holds the bridge weakly.
    const auto ended = [weak = weak_from_this(), weakPipe, weakBox = std::weak_ptr(bridge_), address,
                        once = std::make_shared<bool>(false)] {
        // Both the pipe's close and the bridge can call ended. The shared flag lets only the first
        // call act.
        if (std::exchange(*once, true))
            return;
        if (const auto box = weakBox.lock())
            DirectPipe::closeLocalRelay(box, {});
        const auto self = weak.lock();
        // pipeClosed runs only while both the path and this pipe still exist.
        if (const auto live = weakPipe.lock(); self && live)
            self->pipeClosed(live, address);
    };
    const quint16 port = listeningPort_ ? listeningPort_() : quint16(0);
    // Every message from the pipe is relayed to the local listening port through this pipe's own
    // bridge.
    pipe->setOnMessage([weakPipe, box = bridge_, port, ended](const QByteArray& message) {
        if (const auto live = weakPipe.lock())
            DirectPipe::relayToLocalPort(message, box, port, *live, ended);
    });
    pipe->setOnClosed(ended);
    streamLog(QStringLiteral("P2P: ống thẳng đã mở với ") + address + QStringLiteral(" — không đi qua máy chủ nữa"));
    // The pipe has taken the punching socket, so a fresh probe gets a new socket and candidates
    // for later calls.
    if (control_.lock())
        probe();
}

void HostDirectPath::pipeClosed(const std::shared_ptr<DirectPipe>& pipe, const QString& address)
{
    streamLog(QStringLiteral("P2P: ống thẳng với ") + address + QStringLiteral(" đã đóng — quay về đường máy chủ"));
    // The callback is given an empty caller when no direct pipe runs any more.
    if (const auto callback = onOngThang())
        callback(QString());
    bool haveSocket = false;
    {
        QMutexLocker hold(&lock_);
        // Only the current pipe is forgotten. Closing a pipe that was already replaced leaves its
        // successor in place.
        if (pipe_ == pipe) {
            pipe_.reset();
            pipeSocket_.reset();
            phienCuaOng_.clear();
        }
        haveSocket = socket_ && !socket_->isClosed();
    }
    // The punches to come need a mapping kept open again.
    if (haveSocket)
        startKeepAlive();
    else if (control_.lock())
        probe();
}

void HostDirectPath::stop()
{
    // stopped_ ends work on the queue. The door closes next, so the probe and punch threads post
    // nothing back.
    stopped_ = true;
    door_->close();
    keepAlive_ = {};
    std::shared_ptr<DirectPipe> pipe;
    std::shared_ptr<UDPSocket> socket;
    {
        QMutexLocker hold(&lock_);
        // Running punches see closed_ through punchShouldStop and end.
        closed_ = true;
        pipe = std::exchange(pipe_, nullptr);
        pipeSocket_.reset();
        socket = std::exchange(socket_, nullptr);
        candidates_.clear();
    }
    // The pipe, bridge and socket are closed after the swap, outside lock_.
    if (pipe)
        pipe->close(QStringLiteral("đường thẳng dừng"));
    if (const auto bridge = std::exchange(bridge_, nullptr))
        DirectPipe::closeLocalRelay(bridge, {});
    if (socket)
        socket->close();
}

// Reports nothing while there is no pipe.
std::optional<DirectPipe::Health> HostDirectPath::health()
{
    std::shared_ptr<DirectPipe> pipe;
    {
        QMutexLocker hold(&lock_);
        pipe = pipe_;
    }
    // The pipe's own lock, without this one.
    return pipe ? std::optional(pipe->readHealth()) : std::nullopt;
}

void HostDirectPath::setChanLeMongMuon(bool on)
{
    QMutexLocker hold(&lock_);
    // The setting is stored even without a pipe, so openDirectPipe hands it to the next pipe.
    chanLeMongMuon_ = on;
    if (pipe_)
        pipe_->setDungChanLe(on);
}

void HostDirectPath::setTocDoMucTieu(int bitsPerSecond)
{
    QMutexLocker hold(&lock_);
    // Without a pipe the rate is not kept. Only the current pipe receives it.
    if (pipe_)
        pipe_->setTocDoMucTieu(bitsPerSecond);
}

} // namespace ryn
