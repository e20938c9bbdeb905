/*
 * Adapts a QWebSocket to the session carrier. Binary messages are queued in a deque by the
 * constructor's handler and handed out one per readInto call, and each write sends one binary
 * message. Error and disconnect signals both go through ended, which reports to the callbacks
 * given to start; before start, it keeps the first end so start can report it. The carrier takes
 * the socket from its parent and deletes it itself.
 */
#include "platform/net/web_socket_carrier.h"

#include <QWebSocket>

namespace ryn::net {

WebSocketCarrier::WebSocketCarrier(QWebSocket* socket, QList<QByteArray> received)
    : socket_(socket), messages_(received.begin(), received.end())
{
    // The destructor deletes the socket, so no former parent may delete it as well.
    socket_->setParent(nullptr);
    // The handlers use the socket as their context, so they stop once it is deleted. Messages
    // queue even before start, while events_.input is still empty.
    QObject::connect(socket_, &QWebSocket::binaryMessageReceived, socket_, [this](const QByteArray& message) {
        messages_.push_back(message);
        if (events_.input)
            events_.input();
    });
    QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket_,
                     [this](QAbstractSocket::SocketError) { ended(endError()); });
    // A plain disconnect counts as an end with an empty error.
    QObject::connect(socket_, &QWebSocket::disconnected, socket_, [this] { ended(QString()); });
}

WebSocketCarrier::~WebSocketCarrier()
{
    // Nothing may reach this carrier's events while the socket goes.
    QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    socket_->abort();
    delete socket_;
}

QObject* WebSocketCarrier::object()
{
    return socket_;
}

void WebSocketCarrier::start(Events events)
{
    events_ = std::move(events);
    QObject::connect(socket_, &QWebSocket::connected, socket_, events_.connected);
    // QWebSocket passes on the bytes its TCP socket wrote, frame headers included, and counts
    // the same bytes in bytesToWrite().
    QObject::connect(socket_, &QWebSocket::bytesWritten, socket_, events_.written);
    // An end that came before start is reported now that the callbacks exist.
    if (endedBeforeStart_)
        events_.ended(*endedBeforeStart_);
}

void WebSocketCarrier::ended(const QString& error)
{
    // Before start only the first end is kept; any later one is dropped.
    if (events_.ended)
        events_.ended(error);
    else if (!endedBeforeStart_)
        endedBeforeStart_ = error;
}

bool WebSocketCarrier::isConnected() const
{
    return socket_->state() == QAbstractSocket::ConnectedState;
}

QHostAddress WebSocketCarrier::peerAddress() const
{
    return socket_->peerAddress();
}

quint16 WebSocketCarrier::peerPort() const
{
    return socket_->peerPort();
}

// The whole next message is taken whatever maxBytes says; the return value is its size, or 0 when
// no message waits.
qint64 WebSocketCarrier::readInto(QByteArray& buffer, qint64)
{
    // An empty message carries nothing a reader could take.
    while (!messages_.empty() && messages_.front().isEmpty())
        messages_.pop_front();
    if (messages_.empty())
        return 0;
    QByteArray message = std::move(messages_.front());
    messages_.pop_front();
    const qint64 count = message.size();
    // A message into an empty buffer is handed on as it came, uncopied.
    if (buffer.isEmpty())
        buffer = std::move(message);
    else
        buffer.append(message);
    return count;
}

QString WebSocketCarrier::endError() const
{
    // A close by the peer counts as an end without an error, hence the empty string.
    return socket_->error() == QAbstractSocket::RemoteHostClosedError ? QString() : socket_->errorString();
}

bool WebSocketCarrier::write(const QByteArray& bytes)
{
    // A send shorter than the message counts as a failure; flush passes the frame on to the
    // network socket straight away.
    if (socket_->sendBinaryMessage(bytes) != bytes.size())
        return false;
    socket_->flush();
    return true;
}

qint64 WebSocketCarrier::bytesToWrite() const
{
    return socket_->bytesToWrite();
}

void WebSocketCarrier::setMaxMessageSize(qint64 bytes)
{
    // The frame limit matches the message limit, so neither a whole message nor any single frame
    // may exceed `bytes`.
    socket_->setMaxAllowedIncomingMessageSize(quint64(bytes));
    socket_->setMaxAllowedIncomingFrameSize(quint64(bytes));
}

void WebSocketCarrier::close()
{
    socket_->close();
}

void WebSocketCarrier::abort()
{
    socket_->abort();
}

} // namespace ryn::net
