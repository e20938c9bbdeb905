#include "host/server/receive_path.h"

#include "base/stream_log.h"
#include "host/server/stream_server.h"
#include "protocol/session/stream_security.h"

namespace ryn {

using State = net::SessionConnection::State;

void ReceivePath::watch(const Ptr& connection)
{
    const Weak weak = connection;
    connection->setStateHandler([this, weak](State state, const QString&) {
        if (state != State::failed && state != State::cancelled)
            return;
        if (const Ptr ended = weak.lock())
            connectionEnded(ended);
    });
    connection->start();
    // A WebSocket message is one frame: before the handshake, one no larger than a proof needs.
    connection->setMaxMessageSize(handshakeFrameLimit + 4);
    server_.openConnections.insert_or_assign(connection.get(), connection);
    receiveLoop(weak, QByteArray());
}

void ReceivePath::keysStored(const Ptr& connection)
{
    connection->setMaxMessageSize(qint64(StreamMessage::maxLength) + 4);
}

void ReceivePath::receiveLoop(const Weak& weak, QByteArray buffer)
{
    const Ptr connection = weak.lock();
    if (!connection)
        return;
    // The buffer moves on from read to read: a copy left behind would make every append copy
    // the whole frame gathered so far.
    connection->receive(readSize, [this, weak, buffer = std::move(buffer)](const net::SessionConnection::Received& received) mutable {
        if (const Ptr alive = weak.lock())
            handleReceived(alive, std::move(buffer), received);
    });
}

void ReceivePath::handleReceived(const Ptr& connection, QByteArray buffer, const net::SessionConnection::Received& received)
{
    if (!received.bytes.isEmpty()) {
        buffer += received.bytes;
        if (processFrames(buffer, connection, false)) {
            streamLog(QStringLiteral("khung tin hỏng từ ") + server_.describePeer(*connection) + QStringLiteral(" → ngắt"));
            connection->cancel();
            return;
        }
    }
    if (!received.closed) {
        receiveLoop(connection, std::move(buffer));
        return;
    }
    if (server_.rtcLinks().channelOpen(connection.get())) {
        streamLog(QStringLiteral("ống qua máy chủ đóng, đường thẳng còn — phiên chạy tiếp"));
        return;
    }
    leaveRoles(connection);
    server_.wsPeers().take(connection.get());
    server_.rtcLinks().drop(connection.get());
}

bool ReceivePath::processFrames(QByteArray& buffer, const Ptr& connection, bool viaRTC)
{
    for (;;) {
        const bool keyed = server_.keys().contains(connection.get());
        // Without keys nothing larger than a proof is held for: each frame's length decides at
        // once, also that of a frame of unknown type, which decoding skips.
        StreamMessage::Decoded decoded =
            StreamMessage::decodeFrame(buffer, keyed ? StreamMessage::maxLength : quint32(handshakeFrameLimit));
        if (decoded.outcome == StreamMessage::Decode::badFrame)
            return true;
        if (decoded.outcome == StreamMessage::Decode::needMoreBytes)
            return false;
        const StreamMessage::Frame& frame = decoded.frame;
        if (frame.type == StreamMessage::encrypted) {
            if (keyed && !deliverSealed(frame.payload, connection, viaRTC))
                return true;
        } else if (keyed) {
            streamLog(QStringLiteral("bỏ khung trần ") + StreamMessage::name(frame.type)
                      + QStringLiteral(" sau khi đã bắt tay — có ai đó chen vào ống"));
        } else {
            server_.handleMessage(frame.type, frame.payload, connection);
        }
    }
}

bool ReceivePath::deliverSealed(const QByteArray& payload, const Ptr& connection, bool viaRTC)
{
    const auto keys = server_.keys().find(connection.get());
    if (!keys)
        return true;
    StreamSecurity::Opened opened = StreamSecurity::open(payload, keys->recv);
    bool accepted = false;
    bool spent = false;
    if (!opened.failure) {
        server_.keys().update(connection.get(), [&](KhoaPhien& record) {
            ReceiveCounter& counter = viaRTC ? record.recvCounterRTC : record.recvCounter;
            accepted = counter.accept(opened);
            spent = counter.spent();
        });
    }
    if (!accepted) {
        ++dropped_;
        streamLog(QStringLiteral("bỏ khung phát lại hoặc hỏng từ ") + server_.describePeer(*connection));
        return true;
    }
    // Every later frame would come under a counter already spent and be dropped: a session that
    // could hear nothing more ends here instead of staying open and deaf.
    if (spent) {
        streamLog(QStringLiteral("bộ đếm khung từ ") + server_.describePeer(*connection)
                  + QStringLiteral(" đã tới số cuối — không nhận thêm được khung nào"));
        return false;
    }
    StreamMessage::Decoded inner = StreamMessage::decodeFrame(opened.plaintext);
    if (inner.outcome == StreamMessage::Decode::frame)
        server_.handleMessage(inner.frame.type, inner.frame.payload, connection);
    return true;
}

void ReceivePath::receiveRTCData(const QByteArray& bytes, const Ptr& connection)
{
    QByteArray buffer = server_.rtcLinks().find(connection.get()).value_or(RtcLinkEntry{}).buffer;
    buffer += bytes;
    const bool bad = processFrames(buffer, connection, true);
    server_.rtcLinks().update(connection.get(), [&](RtcLinkEntry& entry) { entry.buffer = bad ? QByteArray() : buffer; });
    if (!bad)
        return;
    streamLog(QStringLiteral("dòng byte hỏng trên đường thẳng → bỏ đường thẳng, ở lại đường qua máy chủ"));
    server_.rtcLinks().drop(connection.get());
}

void ReceivePath::connectionEnded(const Ptr& connection)
{
    server_.queue().async([this, connection] { forgetHandshake(connection); });
    server_.queue().async([this, connection] { dropConnection(connection); });
}

void ReceivePath::forgetHandshake(const Ptr& connection)
{
    server_.handshakes().forget(connection.get());
    if (server_.rtcLinks().channelOpen(connection.get()))
        return;
    server_.wsPeers().take(connection.get());
    server_.keys().take(connection.get());
    server_.rtcLinks().drop(connection.get());
}

void ReceivePath::dropConnection(const Ptr& connection)
{
    if (server_.rtcLinks().channelOpen(connection.get()))
        return;
    leaveRoles(connection);
    server_.openConnections.erase(connection.get());
}

void ReceivePath::rtcClosedCleanup(const Ptr& connection)
{
    const State state = connection->state();
    if (state != State::failed && state != State::cancelled)
        return;
    streamLog(QStringLiteral("đường thẳng đóng và ống qua máy chủ đã đứt — dọn phiên"));
    leaveRoles(connection);
    server_.wsPeers().take(connection.get());
    server_.keys().take(connection.get());
    server_.openConnections.erase(connection.get());
}

void ReceivePath::leaveRoles(const Ptr& connection)
{
    ViewerSet& viewers = server_.viewers();
    viewers.prune(connection.get());
    const bool guest = viewers.isGuest(connection.get());
    // The report names the path the session took, so it is read before the roles go.
    const QString path = server_.sessionPathLabel();
    if (viewers.isRelay(connection.get()))
        viewers.setRelay(nullptr, QString());
    if (!guest)
        return;
    viewers.setGuest(nullptr);
    if (viewers.isAuthorized(connection.get()))
        viewers.setAuthorized(nullptr);
    server_.endSession(path);
}

} // namespace ryn
