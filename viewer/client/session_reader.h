#pragma once

#include "platform/crypto/symmetric_key.h"
#include "protocol/session/session_keys.h"
#include "protocol/session/stream_message.h"

#include <QByteArray>

#include <optional>

namespace ryn {

// The viewer's inbound half of one session path: received bytes cut into frames, and only what a
// secured session may carry let through. Before the handshake that is the host's signed challenge;
// afterwards, sealed frames that open under the receive key with a counter above the last one,
// and the host's plain refusal of the proof while the viewer waits for the host's first sealed
// frame. Everything else is dropped, so nobody on the path can speak for the host unsealed once
// the session is up. Used on one queue only.
class SessionReader {
public:
    enum class Step {
        message,       // `frame` is a message for the dispatcher
        droppedPlain,  // a plain frame the session does not take; `frame.type` names it
        droppedSealed, // sealed, and before keys, not opening, replayed or not one whole frame inside
        needMoreBytes,
        badFrame, // a length no frame has: nothing after it can be framed any more
    };

    struct Next {
        Step step = Step::needMoreBytes;
        StreamMessage::Frame frame{};
        // The host identity key to pin, handed out with the first sealed message of a session.
        std::optional<QByteArray> hostKeyToPin;
    };

    // The buffer for the next read to append to, holding the bytes not framed yet; they move to
    // its front once less than `room` bytes of capacity are left behind them, so the buffer keeps
    // its storage from read to read. The reader holds no bytes until `received`, and a buffer lent
    // before a `reset` must not come back.
    QByteArray lend(qsizetype room);
    // The lent buffer back, with the read's bytes appended.
    void received(QByteArray buffer);
    // Bytes from elsewhere, appended as a read would.
    void append(QByteArrayView bytes);
    Next next();

    // The handshake's answer has gone: sealed frames open under `recvKey` from counter 1, and the
    // host's plain authFailed is taken until its first sealed frame opens.
    void beginSession(const crypto::SymmetricKey& recvKey, std::optional<QByteArray> hostKeyToPin);
    // A new path: no key, nothing buffered.
    void reset();

    bool hasKey() const { return recvKey_.has_value(); }
    qsizetype buffered() const { return buffer_.size() - from_; }

private:
    Next plain(StreamMessage::Type type, QByteArrayView frame);
    Next sealed(QByteArrayView frame);
    Next opened(QByteArray plaintext);

    // Frames are cut where they lie in the buffer, from `from_` on.
    QByteArray buffer_;
    qsizetype from_ = 0;
    std::optional<crypto::SymmetricKey> recvKey_;
    ReceiveCounter counter_;
    bool awaitingHostProof_ = false;
    std::optional<QByteArray> hostKeyToPin_;
};

} // namespace ryn
