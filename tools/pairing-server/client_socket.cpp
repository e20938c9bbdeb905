#include "tools/pairing-server/client_socket.h"

#include "tools/pairing-server/websocket_upgrade.h"

#include <QMetaObject>
#include <QTcpSocket>

namespace ryn::pairing_server {

using WebSocketFrames::Opcode;
using Event = WebSocketFrames::Reader::Event;

namespace {

// IPv4 clients of a dual-stack listener are told as IPv4.
QHostAddress plainAddress(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}

} // namespace

ClientSocket::ClientSocket(QTcpSocket* socket, qint64 messageLimit, std::chrono::milliseconds closeLinger)
    : socket_(socket)
    , peerAddress_(plainAddress(socket->peerAddress()))
    , peerPort_(socket->peerPort())
    , reader_(messageLimit)
    , closeLinger_(closeLinger)
{
    socket_->setParent(nullptr);
    socket_->setReadBufferSize(readAhead);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    linger_.setSingleShot(true);
    QObject::connect(&linger_, &QTimer::timeout, socket_, [this] { abort(); });
}

ClientSocket::~ClientSocket()
{
    QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    socket_->abort();
    socket_->deleteLater();
}

void ClientSocket::start(Events events)
{
    events_ = std::move(events);
    QObject::connect(socket_, &QIODevice::readyRead, socket_, [this] { readSome(); });
    QObject::connect(socket_, &QIODevice::bytesWritten, socket_, [this] { written(); });
    QObject::connect(socket_, &QAbstractSocket::disconnected, socket_, [this] { ended(); });
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, socket_, [this] { ended(); });
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        QMetaObject::invokeMethod(socket_, [this] { ended(); }, Qt::QueuedConnection);
        return;
    }
    readSome();
}

void ClientSocket::readSome()
{
    if (paused_ || ended_)
        return;
    if (!open_)
        readRequest();
    if (open_)
        readFrames();
}

void ClientSocket::readRequest()
{
    while (socket_->canReadLine()) {
        const bool tooLong = request_.size() >= HttpRequest::longestHead;
        if (!tooLong) {
            // At most what the request may still hold, and always at least one byte.
            request_ += socket_->readLine(HttpRequest::longestHead - request_.size() + 1);
            if (!request_.endsWith("\r\n\r\n"))
                continue;
        }
        const auto request = tooLong ? std::nullopt : HttpRequest::parse(request_);
        request_.clear();
        const auto reply = request ? WebSocketUpgrade::accept(*request) : std::nullopt;
        if (!reply) {
            const bool plain = request && events_.request && !WebSocketUpgrade::asksUpgrade(*request);
            socket_->write(plain ? events_.request(*request) : WebSocketUpgrade::refusal());
            socket_->disconnectFromHost();
            return;
        }
        socket_->write(*reply);
        socket_->flush();
        open_ = true;
        return;
    }
    // A line longer than any request may hold never ends.
    if (socket_->bytesAvailable() > HttpRequest::longestHead)
        abort();
}

void ClientSocket::readFrames()
{
    while (!paused_ && !ended_) {
        auto event = reader_.next(*socket_);
        if (!event)
            return;
        handle(std::move(*event));
    }
}

void ClientSocket::handle(Event event)
{
    switch (event.kind) {
    case Event::Kind::text:
    case Event::Kind::binary:
        if (!closeSent_ && events_.message)
            events_.message(event.payload, event.kind == Event::Kind::text);
        return;
    case Event::Kind::ping:
        if (!closeSent_)
            send(Opcode::pong, event.payload);
        return;
    case Event::Kind::pong:
        return;
    case Event::Kind::close:
        // The client's close ends the exchange: it is answered, unless it answers ours.
        close(WebSocketFrames::normalClosure);
        socket_->disconnectFromHost();
        return;
    case Event::Kind::failure:
        close(event.code);
        return;
    }
}

void ClientSocket::send(Opcode opcode, const QByteArray& payload)
{
    if (!open_ || ended_)
        return;
    socket_->write(WebSocketFrames::header(opcode, payload.size()));
    socket_->write(payload);
    socket_->flush();
    if (socket_->bytesToWrite() > drainedBelow_)
        aboveDrained_ = true;
}

void ClientSocket::sendText(const QByteArray& utf8)
{
    if (!closeSent_)
        send(Opcode::text, utf8);
}

void ClientSocket::sendBinary(const QByteArray& bytes)
{
    if (!closeSent_)
        send(Opcode::binary, bytes);
}

void ClientSocket::close(quint16 code)
{
    if (ended_ || closeSent_)
        return;
    closeSent_ = true;
    if (!open_) {
        socket_->disconnectFromHost();
        return;
    }
    socket_->write(WebSocketFrames::closeFrame(code));
    socket_->flush();
    linger_.start(closeLinger_);
}

void ClientSocket::abort()
{
    socket_->abort();
    ended();
}

void ClientSocket::pauseReading(bool paused)
{
    if (std::exchange(paused_, paused) && !paused)
        QMetaObject::invokeMethod(socket_, [this] { readSome(); }, Qt::QueuedConnection);
}

qint64 ClientSocket::unsent() const
{
    return socket_->bytesToWrite();
}

void ClientSocket::written()
{
    if (aboveDrained_ && socket_->bytesToWrite() <= drainedBelow_) {
        aboveDrained_ = false;
        if (events_.drained)
            events_.drained();
    }
}

void ClientSocket::ended()
{
    if (std::exchange(ended_, true))
        return;
    linger_.stop();
    if (events_.gone)
        events_.gone();
}

} // namespace ryn::pairing_server
