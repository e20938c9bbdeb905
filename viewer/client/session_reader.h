#pragma once

#include "platform/crypto/symmetric_key.h"
#include "protocol/session/frame_reader.h"
#include "protocol/session/session_keys.h"
#include "protocol/session/stream_message.h"

#include <QByteArray>

#include <optional>

namespace ryn {

// The viewer's inbound half of one session path: received bytes cut into frames (FrameReader), and
// only what a secured session may carry let through. Before the handshake that is the host's signed
// challenge; afterwards, sealed frames that open on the session channel under the receive key with
// a counter above the last one, and the host's plain refusal of the proof while the viewer waits
// for the host's first sealed frame. Everything else is dropped, so nobody on the path can speak
// for the host unsealed once the session is up. Used on one queue only.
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

    // As FrameReader lends and takes back; a buffer lent before a `reset` must not come back.
    QByteArray lend(qsizetype room) { return frames_.lend(room); }
    void received(QByteArray buffer) { frames_.received(std::move(buffer)); }
    void append(QByteArrayView bytes) { frames_.append(bytes); }
    Next next();

    // The handshake's answer has gone: sealed frames open under `recvKey` from counter 1, and the
    // host's plain authFailed is taken until its first sealed frame opens.
    void beginSession(const crypto::SymmetricKey& recvKey, std::optional<QByteArray> hostKeyToPin);
    // A new path: no key, nothing buffered.
    void reset();

    bool hasKey() const { return recvKey_.has_value(); }
    qsizetype buffered() const { return frames_.buffered(); }

private:
    Next plain(StreamMessage::Type type, QByteArrayView payload);
    Next sealed(QByteArrayView payload);

    FrameReader frames_;
    std::optional<crypto::SymmetricKey> recvKey_;
    ReceiveCounter counter_;
    bool awaitingHostProof_ = false;
    std::optional<QByteArray> hostKeyToPin_;
};

} // namespace ryn
