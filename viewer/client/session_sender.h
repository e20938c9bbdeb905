#pragma once

#include "platform/crypto/symmetric_key.h"
#include "protocol/session/session_keys.h"
#include "protocol/session/stream_message.h"
#include "viewer/client/input_batcher.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ryn {

class SerialQueue;

struct SessionSenderTimes {
    // The longest an input event waits for others to leave with it.
    std::chrono::milliseconds batchWait{8};
};

// The viewer's outbound half of one session path, on its send queue: input gathered into batches,
// every message sealed on the session channel under the send key with the next counter, and the
// frames written in counter order. Until the handshake has installed the key nothing leaves but the handshake's own proof:
// input, text, clipboard or the link profile are never written in the clear, and a batch left from
// an earlier path is never flushed onto a new one.
class SessionSender : public std::enable_shared_from_this<SessionSender> {
public:
    using Times = SessionSenderTimes;
    using Clock = std::chrono::steady_clock;

    // Hands one whole frame to the session's connection; calls `written` (any thread) once the
    // connection is done with it.
    using Writer = std::function<void(const QByteArray& frame, std::function<void()> written)>;

    static std::shared_ptr<SessionSender> create(SerialQueue& queue, Times times = {});

    // Everything below runs on the send queue.

    // A new path, or none (an empty writer drops every frame): no key, counter 0, the batch emptied.
    void resetPath(Writer writer);
    // The handshake's answer: `authProof` leaves unsealed, and every later message sealed under
    // `sendKey`, the first one with counter 1.
    void beginSession(const QByteArray& authProof, const crypto::SymmetricKey& sendKey);

    // Batched input waits for its batch, counted from `madeAt`, when the window handed the event
    // over: the hop onto this queue is part of the wait rather than added to it. Anything else
    // leaves now.
    void send(StreamMessage::Type type, const QByteArray& payload, Clock::time_point madeAt = Clock::now());
    void sendImmediately(StreamMessage::Type type, const QByteArray& payload);
    void flushInput();

    bool hasKey() const { return sendKey_.has_value(); }

    // Frames handed to the connection that it has not finished writing. Any thread.
    int pendingWrites() const { return pendingWrites_->load(); }

private:
    SessionSender(SerialQueue& queue, Times times);

    void flushInputBatch();
    std::chrono::milliseconds waitLeft(Clock::time_point madeAt) const;
    void sealAndWrite(StreamMessage::Type type, const QByteArray& payload);
    void write(const QByteArray& frame);

    SerialQueue& queue_;
    const Times times_;
    Writer writer_;
    std::optional<crypto::SymmetricKey> sendKey_;
    SendCounter counter_;
    InputBatcher batch_;
    // Raised with every new path or session, so that a flush armed for an earlier one does nothing.
    quint64 epoch_ = 0;
    std::shared_ptr<std::atomic<int>> pendingWrites_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace ryn
