#pragma once

#include "platform/crypto/symmetric_key.h"
#include "protocol/session/session_keys.h"
#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ryn {

// The secured session as both ends carry it once the handshake has given keys: each message
// sealed under the send key with the next counter into one `encrypted` frame, and each such frame
// opened under the receive key of the way it came by, taken only when its counter rises, down to
// the one message inside. The ends keep their keys and counters where their threads need them
// (the host per connection and per way in); the frames themselves come from a FrameReader. What
// each end accepts besides (plain frames before the keys, the host's refusal of a proof) is its
// own business.
struct SessionChannel {
    // One message's place in the sealed stream: the send key and the counter it goes under, taken
    // from the sender's counter in one step, so that the sealing, the costly part, may run outside
    // whatever guards the counter. A message that cannot be sealed leaves its counter spent.
    struct Seal {
        crypto::SymmetricKey key;
        quint64 counter = 0;

        // The `encrypted` frame that carries the message; nothing only when the cipher fails.
        std::optional<QByteArray> frame(StreamMessage::Type type, QByteArrayView payload) const;
        // The same for a payload in two pieces (a media frame's time stamp, then its data).
        std::optional<QByteArray> frame(StreamMessage::Type type, QByteArrayView head, QByteArrayView rest) const;
    };
    static Seal nextSeal(const crypto::SymmetricKey& key, SendCounter& counter);

    enum class Opening {
        message,       // `message` is what the frame carried
        refused,       // it did not open under the key, or its counter is not above the last one
        notOneMessage, // it opened and its counter counts, but what is inside is not exactly one
                       // whole frame of a known type
    };
    struct Opened {
        Opening outcome = Opening::refused;
        StreamMessage::Frame message{};
    };
    // Opens the payload of an `encrypted` frame. Every peer seals exactly one message per frame,
    // so bytes after the inner frame refuse it, as a second frame inside would.
    static Opened open(QByteArrayView sealedPayload, const crypto::SymmetricKey& key, ReceiveCounter& counter);
};

} // namespace ryn
