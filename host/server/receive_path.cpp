#include "host/server/receive_path.h"

#include "base/stream_log.h"
#include "host/server/message_dispatcher.h"
#include "protocol/session/session_channel.h"

namespace ryn {

using State = net::SessionConnection::State;

void ReceivePath::watch(const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    const Weak weak = connection;
    connection->setStateHandler([this, weak](State state, const QString&) {
        if (state != State::failed && state != State::cancelled)
            return;
        if (const Ptr ended = weak.lock())
            connectionEnded(ended);
    });
    connection->start();
    // A WebSocket message is one frame: before the handshake, one no larger than a proof needs.
    FrameLimits::beforeKeys(*connection);
    tables_.open.insert_or_assign(connection.get(), connection);
    receiveLoop(weak, FrameReader());
}

void ReceivePath::cancel(const net::SessionConnection* connection)
{
    if (const auto open = tables_.open.find(connection); open != tables_.open.end())
        open->second->cancel();
}

void ReceivePath::cancelAll()
{
    Q_ASSERT(queue_.isCurrent());
    for (const auto& [raw, connection] : tables_.open)
        connection->cancel();
    tables_.open.clear();
}

void ReceivePath::receiveLoop(const Weak& weak, FrameReader reader)
{
    const Ptr connection = weak.lock();
    if (!connection)
        return;
    // The read fills the reader's own buffer, so the bytes are framed where the socket put them,
    // and the reader moves on from read to read: a copy left behind would make every read copy the
    // whole frame gathered so far.
    QByteArray lent = reader.lend(readSize);
    connection->receive(readSize, std::move(lent),
                        [this, weak, reader = std::move(reader)](net::SessionConnection::Received received) mutable {
                            if (const Ptr alive = weak.lock())
                                handleReceived(alive, std::move(reader), std::move(received));
                        });
}

void ReceivePath::handleReceived(const Ptr& connection, FrameReader reader, net::SessionConnection::Received received)
{
    reader.received(std::move(received.bytes));
    if (received.count > 0 && processFrames(reader, connection, false)) {
        streamLog(QStringLiteral("khung tin hỏng từ ") + owner_.describePeer(*connection) + QStringLiteral(" → ngắt"));
        connection->cancel();
        return;
    }
    if (!received.closed) {
        receiveLoop(connection, std::move(reader));
        return;
    }
    if (tables_.rtcLinks.channelOpen(connection.get())) {
        streamLog(QStringLiteral("ống qua máy chủ đóng, đường thẳng còn — phiên chạy tiếp"));
        return;
    }
    leaveRoles(connection);
    tables_.sessions.forget(connection.get());
    tables_.rtcLinks.drop(connection.get());
}

bool ReceivePath::processFrames(FrameReader& reader, const Ptr& connection, bool viaRTC)
{
    for (;;) {
        // Read anew for each frame: a proof the frame before carried may just have given keys.
        std::optional<KhoaPhien> keys = tables_.sessions.keysOf(connection.get());
        // Without keys nothing larger than a proof is held for: each frame's length decides at
        // once, also that of a frame of unknown type, which the reader skips.
        const FrameReader::Next next = reader.next(keys ? StreamMessage::maxLength : quint32(FrameLimits::handshakeFrame));
        if (next.outcome == StreamMessage::Decode::badFrame)
            return true;
        if (next.outcome == StreamMessage::Decode::needMoreBytes)
            return false;
        if (next.type == StreamMessage::encrypted) {
            if (keys && !deliverSealed(next.payload, *keys, connection, viaRTC))
                return true;
        } else if (keys) {
            streamLog(QStringLiteral("bỏ khung trần ") + StreamMessage::name(next.type)
                      + QStringLiteral(" sau khi đã bắt tay — có ai đó chen vào ống"));
        } else {
            dispatcher_.handleMessage(next.type, next.payload.toByteArray(), connection);
        }
    }
}

bool ReceivePath::deliverSealed(QByteArrayView payload, KhoaPhien& keys, const Ptr& connection, bool viaRTC)
{
    ReceiveCounter& counter = viaRTC ? keys.recvCounterRTC : keys.recvCounter;
    SessionChannel::Opened opened = SessionChannel::open(payload, keys.recv, counter);
    if (opened.outcome == SessionChannel::Opening::refused) {
        streamLog(QStringLiteral("bỏ khung phát lại hoặc hỏng từ ") + owner_.describePeer(*connection));
        return true;
    }
    // The frame was opened on a copy of the keys, outside their lock (the send path takes it for
    // every message); only this queue moves the receive counters, so the counter goes back as is.
    tables_.sessions.setReceiveCounter(connection.get(), viaRTC, counter);
    // Every later frame would come under a counter already spent and be dropped: a session that
    // could hear nothing more ends here instead of staying open and deaf.
    if (counter.spent()) {
        streamLog(QStringLiteral("bộ đếm khung từ ") + owner_.describePeer(*connection)
                  + QStringLiteral(" đã tới số cuối — không nhận thêm được khung nào"));
        return false;
    }
    if (opened.outcome == SessionChannel::Opening::message)
        dispatcher_.handleMessage(opened.message.type, opened.message.payload, connection);
    return true;
}

void ReceivePath::receiveRTCData(const QByteArray& bytes, const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    FrameReader reader = tables_.rtcLinks.find(connection.get()).value_or(RtcLinkEntry{}).buffer;
    reader.append(bytes);
    const bool bad = processFrames(reader, connection, true);
    tables_.rtcLinks.update(connection.get(), [&](RtcLinkEntry& entry) { entry.buffer = bad ? FrameReader() : std::move(reader); });
    if (!bad)
        return;
    streamLog(QStringLiteral("dòng byte hỏng trên đường thẳng → bỏ đường thẳng, ở lại đường qua máy chủ"));
    tables_.rtcLinks.drop(connection.get());
}

void ReceivePath::connectionEnded(const Ptr& connection)
{
    queue_.async([this, connection] { forgetHandshake(connection); });
    queue_.async([this, connection] { dropConnection(connection); });
}

void ReceivePath::forgetHandshake(const Ptr& connection)
{
    tables_.handshakes.forget(connection.get());
    if (tables_.rtcLinks.channelOpen(connection.get()))
        return;
    tables_.sessions.forget(connection.get());
    tables_.rtcLinks.drop(connection.get());
}

void ReceivePath::dropConnection(const Ptr& connection)
{
    if (tables_.rtcLinks.channelOpen(connection.get()))
        return;
    leaveRoles(connection);
    tables_.open.erase(connection.get());
}

void ReceivePath::rtcClosedCleanup(const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    const State state = connection->state();
    if (state != State::failed && state != State::cancelled)
        return;
    streamLog(QStringLiteral("đường thẳng đóng và ống qua máy chủ đã đứt — dọn phiên"));
    leaveRoles(connection);
    tables_.sessions.forget(connection.get());
    tables_.open.erase(connection.get());
}

void ReceivePath::leaveRoles(const Ptr& connection)
{
    // The report names the path the session took, so it is read before the roles go.
    const QString path = owner_.sessionPathLabel();
    if (tables_.sessions.leave(connection.get()))
        owner_.endSession(path);
}

} // namespace ryn
