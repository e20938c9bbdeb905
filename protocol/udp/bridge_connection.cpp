/*
 * Joins one loopback TCP socket to a DirectPipe in both directions. join() makes the connection,
 * hooks the socket's signals through weak pointers, and installs pipe callbacks that hold it by
 * shared pointer, so the pipe keeps it alive. Bytes read from the socket gather in buffer_;
 * nextFrame() cuts whole frames off it, and sendFrames() hands each to the pipe until the pipe has
 * no send room. waitingForRoom_ then marks the stall, and resume() restarts reading when the pipe
 * calls back. cancel() and finish() both set finished_, which stops all further reads and writes.
 */
#include "protocol/udp/bridge_connection.h"

#include "base/stream_log.h"
#include "protocol/session/stream_message.h"
#include "protocol/udp/direct_pipe.h"

#include <QTcpSocket>

namespace ryn {

std::shared_ptr<BridgeConnection> BridgeConnection::join(QTcpSocket* socket, DirectPipe& pipe, Delivery delivery,
                                                         std::function<void()> ended)
{
    std::shared_ptr<BridgeConnection> connection(new BridgeConnection(socket, pipe, delivery, std::move(ended)));
    connection->connectSignals();
    pipe.setOnMessage([connection](const QByteArray& message) { connection->write(message); });
    pipe.setOnClosed([connection] {
        connection->cancel();
        if (connection->ended_)
            connection->ended_();
    });
    pipe.setOnSendRoom([connection] { connection->resume(); });
    // readyRead is emitted only for data arriving later, so anything already in the socket is read
    // now.
    connection->readMore();
    return connection;
}

BridgeConnection::BridgeConnection(QTcpSocket* socket, DirectPipe& pipe, Delivery delivery, std::function<void()> ended)
    : socket_(socket), pipe_(pipe.weak_from_this()), delivery_(delivery), ended_(std::move(ended))
{
    // Unparented, the socket belongs to this object and is released only through the destructor's
    // deleteLater.
    socket_->setParent(nullptr);
    // Bounding Qt's read buffer lets unread bytes back up into TCP while the pipe is out of room.
    socket_->setReadBufferSize(readSize);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

BridgeConnection::~BridgeConnection()
{
    // The last owner may be on any thread; the socket is deleted on its own.
    socket_->deleteLater();
}

void BridgeConnection::connectSignals()
{
    // Weak, so the socket's signals never keep the connection alive; a signal arriving after it is
    // gone does nothing.
    const std::weak_ptr<BridgeConnection> weak = weak_from_this();
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [weak] {
        if (const auto connection = weak.lock())
            connection->readMore();
    });
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, socket_, [weak](QAbstractSocket::SocketError error) {
        const auto connection = weak.lock();
        if (!connection)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError)
            connection->finish(true, QString());
        else
            connection->finish(false, connection->socket_->errorString());
    });
    QObject::connect(socket_, &QAbstractSocket::disconnected, socket_, [weak] {
        if (const auto connection = weak.lock())
            connection->finish(true, QString());
    });
}

void BridgeConnection::write(const QByteArray& message)
{
    if (message.isEmpty() || finished_)
        return;
    socket_->write(message); // a failed write shows as the connection's end
}

void BridgeConnection::cancel()
{
    finished_ = true;
    // Removes every signal connection before abort, so nothing the abort emits reaches finish().
    QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    socket_->abort();
}

std::optional<QByteArray> BridgeConnection::nextFrame(QByteArray& buffer)
{
    if (buffer.size() < StreamMessage::headerSize)
        return std::nullopt;
    const StreamMessage::Extent extent = StreamMessage::frameExtent(buffer);
    if (extent.outcome == StreamMessage::Decode::badFrame)
        buffer.clear();
    if (extent.outcome != StreamMessage::Decode::frame)
        return std::nullopt;
    // When the frame fills the buffer it is moved out whole instead of copied; otherwise, say a
    // 10-byte buffer holding a 6-byte frame, 6 bytes are returned and 4 stay.
    if (extent.size == buffer.size())
        return std::exchange(buffer, QByteArray());
    QByteArray frame = buffer.first(extent.size);
    buffer.remove(0, extent.size);
    return frame;
}

void BridgeConnection::readMore()
{
    // Buffered frames go first; another chunk of at most readSize is read only while the pipe
    // still has room, so unsent bytes wait in the socket.
    while (!finished_ && sendFrames() && socket_->bytesAvailable() > 0)
        buffer_.append(socket_->read(readSize));
}

bool BridgeConnection::sendFrames()
{
    const auto pipe = pipe_.lock();
    if (!pipe)
        return false;
    for (;;) {
        if (!pipe->hasSendRoom()) {
            waitingForRoom_ = true;
            return false;
        }
        const auto frame = nextFrame(buffer_);
        if (!frame)
            return true;
        // With largeFramesUnacknowledged, a 5000-byte frame goes unacknowledged and a 100-byte one
        // acknowledged; with allAcknowledged both go acknowledged.
        pipe->send(*frame, delivery_ == Delivery::allAcknowledged || frame->size() < largeFrame);
    }
}

void BridgeConnection::resume()
{
    if (!std::exchange(waitingForRoom_, false))
        return;
    readMore();
}

void BridgeConnection::finish(bool complete, const QString& error)
{
    if (finished_)
        return;
    // Must run before finished_ is set, since readMore() stops once it is.
    readMore(); // frames that arrived before the end still go
    finished_ = true;
    streamLog(QStringLiteral("cầu nối: TCP cục bộ đóng — done=%1 err=%2")
                  .arg(complete ? QStringLiteral("true") : QStringLiteral("false"),
                       error.isEmpty() ? QStringLiteral("không") : error));
    if (const auto pipe = pipe_.lock())
        pipe->close(QStringLiteral("cầu nối TCP cục bộ đã đóng"));
    if (ended_)
        ended_();
}

} // namespace ryn
