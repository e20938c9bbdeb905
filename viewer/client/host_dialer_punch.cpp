// The hole punch towards the host while a call is set up, and the loopback bridge onto the punched
// path: the bridge's connection is handed to the session like any TCP path and runs a fresh
// handshake, so nothing above the connection changes.
#include "viewer/client/host_dialer.h"

#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "protocol/udp/direct_pipe.h"
#include "protocol/udp/hole_punch.h"
#include "protocol/udp/loopback_bridge.h"
#include "protocol/udp/punch_task.h"
#include "protocol/udp/socket_address.h"
#include "protocol/udp/udp_socket.h"

#include <QMutexLocker>

namespace ryn {

namespace {

using namespace std::chrono_literals;

// The punch's three times: its first burst after the agreed start, its whole window, the
// interval of its later rounds (seconds).
constexpr double firstPhaseSeconds = 2.0;
constexpr double punchWindowSeconds = 30.0;
constexpr double punchCycleSeconds = 0.25;
constexpr auto bridgeLimit = 3000ms;

} // namespace

void HostDialer::startPunchFromTicket(const RelayDialer::Ticket& ticket, int generation)
{
    const std::shared_ptr<UDPSocket> socket = ticket.probe ? ticket.probe->socket : nullptr;
    const QStringList targets = P2P::punchTargets(ticket.peerCands);
    if (!socket || !ticket.punchAt || targets.isEmpty()) {
        // No punch: the probe's socket has nothing left to do.
        if (socket)
            socket->close();
        showNoDirectPath(generation);
        return;
    }
    const auto start = P2P::WallClock::time_point(std::chrono::milliseconds(ticket.punchAt->toMSecsSinceEpoch()));
    // The punch may outlast the client. It holds the queue only while it builds the bridge onto it
    // and hands work to it, so that the queue's end stays the client's, on the main thread, which
    // waits for its thread (and, should it be the punch's, the punch's thread waits for it too).
    P2P::runDetached("ryn.punch", [weak = weak_from_this(), queue = punchQueue_, facts = facts_, socket, targets,
                                   session = ticket.session, start, generation] {
        const QByteArray token = P2P::punchToken(session);
        const auto began = std::chrono::steady_clock::now();
        const auto peer = P2P::punchAsViewer(
            *socket, targets, token, start, [facts, generation] { return punchShouldStop(*facts, generation); },
            firstPhaseSeconds, punchWindowSeconds, punchCycleSeconds);
        if (!peer) {
            streamLog(punchEndLine(*facts, generation));
            socket->close();
            if (const auto live = queue.lock()) {
                live->async([weak, generation] {
                    if (const auto self = weak.lock())
                        self->showNoDirectPath(generation);
                });
            }
            return;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        streamLog(QStringLiteral("P2P: ĐỤC LỖ ĐƯỢC tới ") + *peer + QStringLiteral(" sau %1 ms").arg(elapsed.count()));
        if (const auto live = queue.lock())
            startLocalBridge(weak, *facts, *live, *peer, socket, generation);
        else
            socket->close();
    });
}

// A punch that found no peer tells the path the call is on: a call that went another way meanwhile
// stopped it, not a closed network.
QString HostDialer::punchEndLine(const Facts& facts, int generation)
{
    if (facts.thoiDucLo)
        return QStringLiteral("P2P: thôi đục lỗ — phiên đã đi thẳng trong mạng nội bộ");
    if (facts.hasDirectPipe)
        return QStringLiteral("P2P: thôi đục lỗ — đã có ống thẳng");
    if (!facts.wantsConnection || facts.generation != generation)
        return QStringLiteral("P2P: thôi đục lỗ — cuộc gọi này đã xong");
    return QStringLiteral("P2P: không đục được lỗ — ở lại đường qua máy chủ");
}

// The call goes on without a direct path, unless another way won meanwhile (its own network, or a
// newer attempt): the note of a session through the server says so. On the receive queue.
void HostDialer::showNoDirectPath(int generation)
{
    if (stillDialling(generation) && !facts_->thoiDucLo && !facts_->hasDirectPipe)
        owner_.publish([](ClientState& state) { state.setNoDirectPath(true); });
}

// The dialer's own fields without the dialer: once it is gone, nobody wants the connection.
bool HostDialer::punchShouldStop(const Facts& facts, int generation)
{
    return !facts.wantsConnection || facts.generation != generation || facts.hasDirectPipe || facts.thoiDucLo;
}

void HostDialer::startLocalBridge(const std::weak_ptr<HostDialer>& dialer, Facts& facts, SerialQueue& queue,
                                  const QString& peer, const std::shared_ptr<UDPSocket>& socket, int generation)
{
    const QList<sockaddr_storage> addresses = P2P::resolve(peer);
    if (addresses.isEmpty()) {
        streamLog(QStringLiteral("P2P: không đọc nổi địa chỉ ") + peer);
        socket->close();
        return;
    }
    const auto pipe = DirectPipe::create(socket, addresses.first(), queue, {});
    const auto listener =
        DirectPipe::openLocalListener(*pipe, queue, [] { streamLog(QStringLiteral("P2P: ống thẳng đã đóng")); });
    if (!listener) {
        pipe->close(QStringLiteral("không mở nổi cầu nối cục bộ"));
        return;
    }
    // Losses are told on the queue, where a dialer still alive still has its client.
    pipe->setOnFrameLoss([dialer](int frames) {
        if (const auto self = dialer.lock())
            self->owner_.countLost(frames);
    });
    if (!replaceDirectPath(facts, pipe, listener, generation, QStringLiteral("thay bằng ống mới")))
        return;
    const quint16 port = listener->port();
    streamLog(QStringLiteral("P2P: ống thẳng đã lên qua cổng cục bộ %1 — chuyển luồng").arg(port));
    // Held weakly: stored, they end with a cancel, which the queue's end never precedes.
    queue.async([dialer, generation, port, pipe = std::weak_ptr(pipe), listener = std::weak_ptr(listener)] {
        const auto self = dialer.lock();
        const auto livePipe = pipe.lock();
        const auto liveListener = listener.lock();
        if (self && livePipe && liveListener)
            self->connectLocalBridge(generation, port, livePipe, liveListener);
    });
}

void HostDialer::connectLocalBridge(int generation, quint16 port, const std::shared_ptr<DirectPipe>& pipe,
                                      const std::shared_ptr<LocalListener>& listener)
{
    if (!stillDialling(generation))
        return;
    if (port == 0) {
        finishBridgeAttempt(pipe, listener);
        return;
    }
    const auto finished = [weak = weak_from_this(), generation, pipe, listener](Connection::Ptr ready) {
        const auto self = weak.lock();
        if (!ready) {
            finishBridgeAttempt(pipe, listener);
            return;
        }
        if (self && self->isCurrent(generation))
            self->owner_.takeBridge(std::move(ready));
    };
    attempts_.push_back(ConnectAttempt::start(QStringLiteral("127.0.0.1"), port, queue_, bridgeLimit,
                                              currentCheck(generation), finished));
}

// The bridge's connection failed or was too slow: the session stays on the relayed pipe. The
// closed pipe stays stored, so no punch of this attempt starts another.
void HostDialer::finishBridgeAttempt(const std::shared_ptr<DirectPipe>& pipe,
                                       const std::shared_ptr<LocalListener>& listener)
{
    streamLog(QStringLiteral("P2P: cầu nối lên rồi nhưng bắt tay hỏng — giữ đường máy chủ"));
    pipe->close(QStringLiteral("bắt tay qua cầu nối hỏng"));
    listener->cancel();
}

bool HostDialer::replaceDirectPath(Facts& facts, std::shared_ptr<DirectPipe> pipe,
                                   std::shared_ptr<LocalListener> listener, int generation, const QString& why)
{
    bool stored = false;
    QString end = QStringLiteral("cuộc gọi này đã xong");
    {
        QMutexLocker hold(&facts.directLock);
        if (!pipe || (facts.wantsConnection && facts.generation == generation)) {
            pipe = std::exchange(facts.directPipe, std::move(pipe));
            listener = std::exchange(facts.directListener, std::move(listener));
            facts.hasDirectPipe = facts.directPipe != nullptr;
            stored = true;
            end = why;
        }
    }
    if (pipe)
        pipe->close(end);
    if (listener)
        listener->cancel();
    return stored;
}

} // namespace ryn
