#include "host/server/acceptance.h"

#include "base/stream_log.h"
#include "host/server/local_network.h"
#include "host/server/stream_server.h"

#include <QTcpSocket>

namespace ryn {

Acceptance::Acceptance(StreamServer& server, GuessingGuard::Timing guessing) : server_(server), guard_(guessing) {}

void Acceptance::handleNewConnection(QTcpSocket* socket)
{
    const Ptr connection = net::SessionConnection::adopt(socket);
    const QString peer = server_.describePeer(*connection);
    const QString address = LocalNetwork::peerAddressText(connection->peerAddress());
    if (!LocalNetwork::isLocalNetworkAddress(address, server_.allowsDirectLAN())) {
        connection->cancel();
        streamLog(QStringLiteral("từ chối ") + peer + QStringLiteral(" — ngoài mạng nội bộ"));
        server_.publishRejection(peer);
        return;
    }
    if (server_.peerOngThang && !server_.connDiThang && peer == *server_.peerOngThang) {
        server_.connDiThang = connection;
        streamLog(QStringLiteral("nhận cầu ống thẳng của ") + *server_.peerOngThang);
    }
    acceptConnection(connection, peer);
}

void Acceptance::acceptRelayConnection(const Ptr& connection, const QString& peerID)
{
    if (guard_.isLockedOut(peerID, server_.now())) {
        connection->cancel();
        return;
    }
    server_.wsPeers().put(connection.get(), peerID);
    acceptConnection(connection, peerID);
}

void Acceptance::acceptConnection(const Ptr& connection, const QString& peer)
{
    if (guard_.isLockedOut(peer, server_.now())) {
        server_.wsPeers().take(connection.get());
        connection->cancel();
        return;
    }
    // Each connection in its handshake may hold a frame of its own; their number is bounded.
    if (handshakes_.size() >= maxHandshakes) {
        streamLog(QStringLiteral("đã có %1 kết nối chờ bắt tay — đóng %2").arg(maxHandshakes).arg(peer));
        server_.wsPeers().take(connection.get());
        connection->cancel();
        return;
    }
    server_.watchConnection(connection);
    const auto greeting = handshakes_.open(connection.get(), server_.credentials());
    if (!greeting) {
        streamLog(QStringLiteral("không dựng được lời chào bắt tay → ngắt"));
        connection->cancel();
        return;
    }
    std::weak_ptr<net::SessionConnection> weak = connection;
    server_.queue().asyncAfter(server_.timing().handshakeDeadline,
                               [this, weak, peer] { closeIfNotAuthenticated(weak, peer); });
    server_.sendPath().sendFramed(StreamMessage::challenge, *greeting, connection);
}

void Acceptance::closeIfNotAuthenticated(const std::weak_ptr<net::SessionConnection>& weak, const QString& peer)
{
    const Ptr connection = weak.lock();
    if (!connection || !handshakes_.contains(connection.get()))
        return;
    const double deadline = double(server_.timing().handshakeDeadline.count()) / 1000.0;
    streamLog(peer + QStringLiteral(" mở kết nối rồi không bắt tay trong %1 giây — đóng").arg(deadline));
    handshakes_.forget(connection.get());
    server_.keys().take(connection.get());
    connection->cancel();
}

void Acceptance::refuseSelfConnection(const Ptr& connection)
{
    server_.send(StreamMessage::kicked, QByteArrayLiteral("tu-noi-chinh-minh"), connection);
    server_.queue().asyncAfter(server_.timing().kickedClose, [connection] { connection->cancel(); });
}

} // namespace ryn
