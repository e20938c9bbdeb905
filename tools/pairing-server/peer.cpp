#include "tools/pairing-server/peer.h"

#include "tools/pairing-server/rate_limiter.h"

#include <QJsonDocument>
#include <QWebSocket>

namespace ryn::pairing_server {

namespace {

constexpr std::chrono::seconds closeLinger{5};

QString sourceText(const QWebSocket& socket)
{
    const QHostAddress address = socket.peerAddress();
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    const QString host = mapped ? QHostAddress(v4).toString() : QStringLiteral("[%1]").arg(address.toString());
    return host + QLatin1Char(':') + QString::number(socket.peerPort());
}

} // namespace

Peer::Peer(Id id, QWebSocket* socket)
    : id_(id), socket_(socket), sourceKey_(addressKey(socket->peerAddress())), source_(sourceText(*socket))
{
    timer_.setTimerType(Qt::CoarseTimer);
}

Peer::~Peer()
{
    QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    socket_->abort();
    socket_->deleteLater();
}

void Peer::sendJson(const QJsonObject& object)
{
    socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void Peer::close()
{
    closing_ = true;
    // A peer that does not take what is left is not waited for long.
    arm(closeLinger, false, [this] { socket_->abort(); });
    socket_->close(QWebSocketProtocol::CloseCodeNormal);
}

void Peer::abort()
{
    closing_ = true;
    disarm();
    socket_->abort();
}

void Peer::setMessageLimit(qint64 bytes)
{
    socket_->setMaxAllowedIncomingMessageSize(quint64(bytes));
    socket_->setMaxAllowedIncomingFrameSize(quint64(bytes));
}

qint64 Peer::unsent() const
{
    return socket_->bytesToWrite();
}

void Peer::arm(std::chrono::milliseconds interval, bool repeat, std::function<void()> due)
{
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
