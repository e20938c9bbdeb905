#pragma once

#include "base/serial_queue.h"
#include "host/server/rtc_links.h"
#include "host/server/session_registry.h"
#include "protocol/session/stream_message.h"

#include <QByteArray>

#include <functional>

namespace ryn {

class PhienKhach;

struct SendLimits {
    qint64 pendingBytes = 300000;     // pending bytes above which the encoder skips
    qint64 pendingCount = 128;        // pending messages above which the encoder skips
    qint64 pendingCountDrop = 256;    // pending messages from which video frames are dropped
    quint64 channelBuffered = 300000; // channel bytes above which video is dropped, or skipped
    double queueingMs = 400.0;        // queueing delay above which the encoder skips
    // A connection that holds more unsent bytes than the larger of these (the seconds at the
    // session's bit rate) has a viewer that does not read: it is dropped.
    qint64 unreadBytes = qint64(16) << 20;
    double unreadSeconds = 4.0;
};

// The outgoing half of the stream server: every message to a viewer is framed once, sealed on the
// session channel with the connection's keys, and leaves by one carrier chosen per message (the
// WebRTC data channel while it is open, else the connection itself: the relayed WebSocket or TCP).
// Sealing and writing run on the send queue, so one connection's sealed messages leave in the
// order of their counters.
//
// Back-pressure: every write that does not leave by the data channel is charged to the guest's
// pending figures until the connection has handed its bytes to the kernel. The encoder skips
// frames while too much is pending; the framing drops video frames once far more is. Whatever the
// type and the carrier, a viewer whose unsent bytes (the connection's and its data channel's
// buffered amount) pass `unreadBytes` (or `unreadSeconds` of video) is cut, channel and connection
// both: it stopped reading, and the host would otherwise hold all it is sent.
//
// Every video frame's fate goes to the encoder as it is known: handed to every viewer, it is one
// they will hold (each carrier delivers in order), which a repair may predict from; dropped for
// any, it is lost to them, and the encoder repairs their picture at once.
class SendPath {
public:
    using Ptr = net::SessionConnection::Ptr;
    using Type = StreamMessage::Type;

    using Limits = SendLimits;
    // A connection about to be dropped for not reading, with the bytes it left unsent; on the send
    // queue, before the drop.
    using UnreadHandler = std::function<void(const Ptr&, qint64 unsent)>;
    // A video frame has been sealed and handed to every viewer's carrier, with its time stamp and
    // the media time the encoder handed it over; on the send queue. For measuring the way out,
    // given when the path is made.
    using SentHandler = std::function<void(qint64 pts, double handedAt)>;

    // A payload as the send queue takes it. A media frame's time stamp stays apart from its data,
    // so that the data is sealed where it lies instead of first being copied behind the stamp.
    struct Payload {
        QByteArray head;
        QByteArray data;
        qsizetype size() const { return head.size() + data.size(); }
    };

    SendPath(SessionRegistry& sessions, RtcLinks& rtcLinks, PhienKhach& phien, Limits limits = {},
             SentHandler onVideoSent = {});

    // Queues a message to one connection, sealed under its keys; dropped when it has none. Any
    // thread.
    void send(Type type, QByteArray payload, const Ptr& connection);
    // Queues a message to every viewer that is not cancelled. Any thread.
    void broadcast(Type type, QByteArray payload);
    // Writes one of the handshake's own messages (`challenge`, `authFailed`) in plain now,
    // whatever the keys; refuses any other type. Any thread.
    void sendFramed(Type type, QByteArrayView payload, const Ptr& connection);

    // The encoder's question before each frame: true skips it.
    bool encoderCongested() const;
    // The encoder's output, to every viewer; to a viewer that came during the stream, only from
    // its next key frame on, which is the first its decoder can show. Times are in microseconds.
    void forwardVideoFrame(const QByteArray& accessUnit, qint64 pts, bool keyFrame);
    void forwardAudio(const QByteArray& packet, quint64 pts);

    // Before the first send.
    void setOnUnread(UnreadHandler handler) { onUnread_ = std::move(handler); }

    const Limits& limits() const { return limits_; }
    const SerialQueue& queue() const { return queue_; }

private:
    void broadcast(Type type, Payload payload);
    // `done` is told, on the send queue, whether the message went to every viewer not cancelled.
    void sendToEach(std::vector<Ptr> viewers, Type type, Payload payload, std::function<void(bool)> done = {});
    // On the send queue; false when the message was dropped, also for want of keys.
    bool sendSealed(Type type, const Payload& payload, const Ptr& connection);
    // The drop and count rules judge `inner`, the type of the message itself, also when it
    // travels sealed inside an `encrypted` frame. False when the message was dropped.
    bool write(QByteArray frame, Type inner, const Ptr& connection);
    void dropIfUnread(const Ptr& connection);

    SessionRegistry& sessions_;
    RtcLinks& rtcLinks_;
    PhienKhach& phien_;
    const Limits limits_;
    UnreadHandler onUnread_;
    const SentHandler onVideoSent_;
    // Last: it goes first, with the tasks that use the rest.
    SerialQueue queue_{QStringLiteral("ryndo.stream.send")};
};

} // namespace ryn
