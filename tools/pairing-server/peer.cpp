/*
 * Wraps one client socket with its source identity, JSON output and a single reusable timer. The
 * constructor takes the source from the socket's own peer, and setSource may replace it later.
 * Both close and abort mark the peer closing and disarm its timer before ending the socket.
 */
#include "tools/pairing-server/peer.h"

#include "tools/pairing-server/rate_limiter.h"

#include <QJsonDocument>

namespace ryn::pairing_server {

namespace {

QString sourceText(const QHostAddress& address, quint16 port)
{
    // IPv6 addresses are bracketed so the port suffix stays unambiguous: ::1 with port 443 gives
    // [::1]:443.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]").arg(address.toString())
                                                                              : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

} // namespace

Peer::Peer(Id id, std::unique_ptr<ClientSocket> socket) : id_(id), socket_(std::move(socket))
{
    setSource(socket_->peerAddress(), socket_->peerPort());
    timer_.setTimerType(Qt::CoarseTimer);
}

void Peer::setSource(const QHostAddress& address, quint16 port)
{
    sourceKey_ = addressKey(address);
    sourceAddress_ = address;
    source_ = sourceText(address, port);
}

void Peer::sendJson(const QJsonObject& object)
{
    socket_->sendText(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void Peer::close()
{
    closing_ = true;
    disarm();
    socket_->close();
}

void Peer::abort()
{
    closing_ = true;
    disarm();
    socket_->abort();
}

void Peer::arm(std::chrono::milliseconds interval, bool repeat, std::function<void()> due)
{
    // Disconnecting the old handler first keeps a replaced callback from firing too, since each
    // arm adds a new connection.
    disarm();
    timer_.setSingleShot(!repeat);
    timerConnection_ = QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(due));
    timer_.start(interval);
}

void Peer::disarm()
{
    timer_.stop();
    QObject::disconnect(timerConnection_);
}

} // namespace ryn::pairing_server
