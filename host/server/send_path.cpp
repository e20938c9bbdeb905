#include "host/server/send_path.h"

#include "base/big_endian.h"
#include "base/media_time.h"
#include "host/server/phien_khach.h"
#include "protocol/session/session_channel.h"

#include <QMetaObject>

#include <algorithm>
#include <optional>

namespace ryn {

namespace {

// A media payload: the presentation time in microseconds, then the data.
SendPath::Payload timedPayload(quint64 pts, const QByteArray& data)
{
    SendPath::Payload payload{QByteArray(), data};
    payload.head.reserve(8);
    BigEndianWriter(payload.head).u64(pts);
    return payload;
}

} // namespace

SendPath::SendPath(SessionRegistry& sessions, RtcLinks& rtcLinks, PhienKhach& phien, Limits limits,
                   SentHandler onVideoSent)
    : sessions_(sessions), rtcLinks_(rtcLinks), phien_(phien), limits_(limits), onVideoSent_(std::move(onVideoSent))
{
}

void SendPath::send(Type type, QByteArray payload, const Ptr& connection)
{
    queue_.async([this, type, payload = Payload{QByteArray(), std::move(payload)}, connection] {
        sendSealed(type, payload, connection);
    });
}

void SendPath::broadcast(Type type, QByteArray payload)
{
    broadcast(type, Payload{QByteArray(), std::move(payload)});
}

void SendPath::broadcast(Type type, Payload payload) { sendToEach(sessions_.viewers(), type, std::move(payload)); }

void SendPath::sendToEach(std::vector<Ptr> viewers, Type type, Payload payload, std::function<void(bool)> done)
{
    if (viewers.empty())
        return;
    queue_.async([this, type, payload = std::move(payload), viewers = std::move(viewers), done = std::move(done)] {
        bool everyone = true;
        for (const Ptr& viewer : viewers)
            if (viewer->state() != net::SessionConnection::State::cancelled)
                everyone = sendSealed(type, payload, viewer) && everyone;
        if (done)
            done(everyone);
    });
}

void SendPath::sendFramed(Type type, QByteArrayView payload, const Ptr& connection)
{
    if (type == StreamMessage::challenge || type == StreamMessage::authFailed)
        write(StreamMessage::encodeFrame(type, payload), type, connection);
}

bool SendPath::sendSealed(Type type, const Payload& payload, const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    const std::optional<SessionChannel::Seal> seal = sessions_.nextSeal(connection.get());
    // Before its keys a connection is in its handshake, whose own messages alone leave in the
    // clear (`sendFramed`); anything else would be read by whoever is on the way.
    if (!seal)
        return false;
    // A message that cannot be sealed is dropped; its counter stays spent.
    auto sealed = seal->frame(type, payload.head, payload.data);
    return sealed && write(std::move(*sealed), type, connection);
}

bool SendPath::write(QByteArray frame, Type inner, const Ptr& connection)
{
    const bool video = inner == StreamMessage::frame;
    if (video && phien_.pending().figures().count >= limits_.pendingCountDrop) {
        phien_.frameDropped();
        return false;
    }
    if (const auto entry = rtcLinks_.find(connection.get()); entry && entry->link) {
        const RTCLink::Status status = entry->link->status();
        if (status.channelOpen()) {
            if (video && status.dc->bufferedAmount > limits_.channelBuffered) {
                phien_.frameDropped();
                return false;
            }
            // The channel's own buffer stands for the pending figures of what leaves by it.
            if (entry->link->send(frame)) {
                dropIfUnread(connection);
                return true;
            }
        }
    }
    // Sound is not counted as a message: its packets are small and steady.
    const PendingWrites::Charge charge = phien_.pending().charge(frame.size(), inner == StreamMessage::audio ? 0 : 1);
    const bool inKernel = connection->sendNow(std::move(frame), [pending = phien_.pendingHandle(), charge](bool) {
        if (const auto figures = pending.lock())
            figures->refund(charge);
    });
    if (inKernel)
        phien_.pending().refund(charge);
    else
        dropIfUnread(connection);
    return true;
}

void SendPath::dropIfUnread(const Ptr& connection)
{
    using State = net::SessionConnection::State;
    // A viewer holds both carriers' backlogs, and the channel may outlive a closed relay leg.
    const std::optional<quint64> channel = rtcLinks_.openChannelBuffered(connection.get());
    const State state = connection->state();
    if (state == State::cancelled || (state != State::ready && !channel))
        return;
    const qint64 unsent = connection->unsentBytes() + qint64(channel.value_or(0));
    const auto atBitRate = qint64(limits_.unreadSeconds * double(phien_.linkBitsPerSecond()) / 8.0);
    if (unsent <= std::max(limits_.unreadBytes, atBitRate))
        return;
    // Told first: what the handler queues then comes before the session's end that the cut
    // brings about, and still finds the viewer as it was.
    if (onUnread_)
        onUnread_(connection, unsent);
    // Both legs end: what either still holds for this viewer is freed with it.
    rtcLinks_.drop(connection.get());
    connection->cancel();
}

bool SendPath::encoderCongested() const
{
    if (phien_.queueingMsGanNhat() > limits_.queueingMs)
        return true;
    if (const Ptr guest = sessions_.guest()) {
        if (const auto buffered = rtcLinks_.openChannelBuffered(guest.get()); buffered && *buffered > limits_.channelBuffered)
            return true;
    }
    const PendingWrites::Figures pending = phien_.pending().figures();
    return pending.bytes > limits_.pendingBytes || pending.count > limits_.pendingCount;
}

void SendPath::forwardVideoFrame(const QByteArray& accessUnit, qint64 pts, bool keyFrame)
{
    const double handedAt = mediaTime();
    Payload payload = timedPayload(quint64(std::max<qint64>(pts, 0)), accessUnit);
    const qint64 size = payload.size();
    sessions_.prune();
    phien_.videoForwarded(pts, size);
    // Every carrier delivers what it is handed, in order: a frame handed to every viewer is one
    // they will hold, which a repair may start from. One that was dropped is lost to them, and so
    // is every frame that predicts from it until the repair.
    const auto pts64 = quint64(std::max<qint64>(pts, 0));
    std::vector<Ptr> viewers = sessions_.pictureViewers(keyFrame);
    // A frame that every viewer still waits past (for its first key frame) was sent to nobody.
    const bool sent = !viewers.empty();
    const quint64 session = phien_.sentFiguresSession();
    sendToEach(std::move(viewers), StreamMessage::frame, std::move(payload),
               [encoder = &phien_.encoder(), pts64](bool everyone) {
                   if (everyone)
                       encoder->acknowledgeLTR(pts64);
                   else
                       encoder->frameLost(pts64);
               });
    // The queue is serial: this runs once the frame has gone to every viewer.
    if (onVideoSent_)
        queue_.async([this, pts, handedAt] { onVideoSent_(pts, handedAt); });
    if (!sent)
        return;
    QMetaObject::invokeMethod(&phien_, [phien = &phien_, session, size, picture = phien_.encoder().outputSize(), pts] {
        phien->addSent(session, 1, size);
        phien->pictureSent(picture, pts);
    }, Qt::QueuedConnection);
}

void SendPath::forwardAudio(const QByteArray& packet, quint64 pts)
{
    Payload payload = timedPayload(pts, packet);
    const qint64 size = payload.size();
    sessions_.prune();
    const quint64 session = phien_.sentFiguresSession();
    broadcast(StreamMessage::audio, std::move(payload));
    QMetaObject::invokeMethod(&phien_, [phien = &phien_, session, size] { phien->addSent(session, 0, size); },
                              Qt::QueuedConnection);
}

} // namespace ryn
