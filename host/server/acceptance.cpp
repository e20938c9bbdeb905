#include "host/server/acceptance.h"

#include "base/stream_log.h"
#include "host/server/admission.h"
#include "host/server/receive_path.h"
#include "host/server/send_path.h"
#include "platform/net/peer_key.h"
#include "protocol/session/kick_reason.h"

#include <QTcpSocket>

#include <utility>

namespace ryn {

Acceptance::Acceptance(Owner& owner, const SerialQueue& queue, const StreamServerTiming& timing, DoorTables tables,
                       const Admission& admission, ReceivePath& receivePath, SendPath& sendPath)
    : owner_(owner)
    , queue_(queue)
    , timing_(timing)
    , handshakes_(tables.handshakes)
    , guard_(tables.guard)
    , known_(tables.known)
    , sessions_(tables.sessions)
    , admission_(admission)
    , receivePath_(receivePath)
    , sendPath_(sendPath)
{
}

void Acceptance::setDirectPeer(const QString& peerID)
{
    Q_ASSERT(queue_.isCurrent());
    // A new pipe's bridge is the next connection of its caller; a pipe it replaced took its own
    // bridge with it, as a pipe that closed did.
    directPeer_ = peerID.isEmpty() ? std::nullopt : std::optional(peerID);
    bridge_ = nullptr;
}

void Acceptance::handleNewConnection(QTcpSocket* socket)
{
    Q_ASSERT(queue_.isCurrent());
    const Ptr connection = net::SessionConnection::adopt(socket);
    const QString peer = owner_.describePeer(*connection);
    const QString address = LocalNetwork::peerAddressText(connection->peerAddress());
    if (const auto refusal = LocalNetwork::refusalOf(address, owner_.allowsDirectLAN())) {
        connection->cancel();
        const LocalNetwork::RefusalWords words = LocalNetwork::wordsOf(*refusal, peer);
        streamLog(QStringLiteral("từ chối ") + peer + QStringLiteral(" — ") + words.logged);
        owner_.publishRejection(words.shown);
        return;
    }
    const bool bridge = directPeer_ && peer == *directPeer_;
    if (bridge && !bridge_) {
        bridge_ = connection;
        streamLog(QStringLiteral("nhận cầu ống thẳng của ") + *directPeer_);
    }
    // The bridge of a direct pipe is its relayed caller; any other direct peer is where it calls
    // from.
    acceptConnection(connection, peer, bridge ? PeerKey{peer, true} : PeerKey{net::peerKeyOf(connection->peerAddress())});
}

void Acceptance::acceptRelayConnection(const Ptr& connection, const QString& peerID)
{
    Q_ASSERT(queue_.isCurrent());
    sessions_.enterRelayed(connection.get(), peerID);
    acceptConnection(connection, peerID, PeerKey{peerID, true});
}

void Acceptance::acceptConnection(const Ptr& connection, const QString& peer, const PeerKey& key)
{
    // Each connection in its handshake may hold a frame of its own; their number is bounded.
    const QDateTime now = owner_.now();
    const bool shut = !key.caller && guard_.isLockedOut(key.text, now) && !known_.contains(key.text, now);
    if (shut || !makeRoom(key)) {
        refuse(connection);
        return;
    }
    receivePath_.watch(connection);
    const auto greeting = handshakes_.open(connection.get(), key, owner_.credentials());
    if (!greeting) {
        streamLog(QStringLiteral("không dựng được lời chào bắt tay → ngắt"));
        connection->cancel();
        return;
    }
    std::weak_ptr<net::SessionConnection> weak = connection;
    queue_.asyncAfter(timing_.handshakeDeadline,
                               [this, weak, peer] { closeIfNotAuthenticated(weak, peer); });
    sendPath_.sendFramed(StreamMessage::challenge, *greeting, connection);
}

bool Acceptance::makeRoom(const PeerKey& key)
{
    if (handshakes_.heldBy(key.text) >= maxHandshakesPerPeer && !takeOwnPlace(key)) {
        // One line per burst: the peer is named again once its share was no longer full.
        refusing_.removeIf([this](const QString& peer) { return handshakes_.heldBy(peer) < maxHandshakesPerPeer; });
        if (!refusing_.contains(key.text)) {
            refusing_.insert(key.text);
            streamLog(QStringLiteral("%1 đã có %2 kết nối chờ bắt tay — từ chối các kết nối thêm của nó")
                          .arg(key.text)
                          .arg(maxHandshakesPerPeer));
        }
        return false;
    }
    if (key.caller && handshakes_.size(Handshakes::Among::callers) >= maxCallerHandshakes)
        return displace(key, Handshakes::Among::callers, maxCallerHandshakes);
    if (handshakes_.size() >= maxHandshakes)
        return displace(key, Handshakes::Among::everyone, maxHandshakes);
    displacing_ = false;
    noPlace_ = false;
    return true;
}

bool Acceptance::displace(const PeerKey& key, Handshakes::Among among, qsizetype taken)
{
    const QString kind = among == Handshakes::Among::callers ? QStringLiteral("qua máy chủ ") : QString();
    const QDateTime now = owner_.now();
    const auto place = handshakes_.placeFor(
        key.text, among,
        {.wrongCodes = [this, now](const QString& peer) { return guard_.standing(peer, now); },
         .known = [this, now](const QString& peer) { return known_.contains(peer, now); },
         .proofWaits = [this](Handshakes::Raw connection) { return admission_.holdsProof(connection); }});
    if (!place) {
        if (!std::exchange(noPlace_, true))
            streamLog(QStringLiteral("đã có %1 kết nối %2chờ bắt tay, không chỗ nào nhường được cho %3 — từ chối")
                          .arg(taken)
                          .arg(kind, key.text));
        return false;
    }
    if (!std::exchange(displacing_, true))
        streamLog(QStringLiteral("đã có %1 kết nối %2chờ bắt tay — kết nối mới thay chỗ kết nối chờ lâu nhất của %3")
                      .arg(taken)
                      .arg(kind, handshakes_.peerOf(*place)->text));
    giveUpPlace(*place);
    return true;
}

// Someone behind a known viewer's shared address that holds the peer's whole share would keep the
// viewer from its greeting. A handshake whose proof waits in the lane keeps its place; one that has
// sent none gives way to the newcomer, the oldest first.
bool Acceptance::takeOwnPlace(const PeerKey& key)
{
    if (!known_.contains(key.text, owner_.now()))
        return false;
    const auto place = handshakes_.oldestNotWaiting(key.text, [this](Handshakes::Raw connection) { return admission_.holdsProof(connection); });
    if (place)
        giveUpPlace(*place);
    return place.has_value();
}

void Acceptance::giveUpPlace(Handshakes::Raw place)
{
    handshakes_.forget(place);
    sessions_.forget(place);
    receivePath_.cancel(place);
}

void Acceptance::refuse(const Ptr& connection)
{
    sessions_.forget(connection.get());
    connection->cancel();
}

void Acceptance::closeIfNotAuthenticated(const std::weak_ptr<net::SessionConnection>& weak, const QString& peer)
{
    const Ptr connection = weak.lock();
    // A proof waiting its turn is not the peer's delay: its wait has a bound of its own.
    if (!connection || !handshakes_.contains(connection.get()) || admission_.holdsProof(connection.get()))
        return;
    const double deadline = double(timing_.handshakeDeadline.count()) / 1000.0;
    streamLog(peer + QStringLiteral(" mở kết nối rồi không bắt tay trong %1 giây — đóng").arg(deadline));
    abandonHandshake(connection);
}

void Acceptance::abandonHandshake(const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    handshakes_.forget(connection.get());
    sessions_.forget(connection.get());
    connection->cancel();
}

void Acceptance::refuseSelfConnection(const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    sendPath_.send(Kicked::type, Kicked {KickReason::selfConnection}.encode(), connection);
    queue_.asyncAfter(timing_.kickedClose, [connection] { connection->cancel(); });
}

} // namespace ryn
