#pragma once

#include "platform/crypto/symmetric_key.h"
#include "protocol/session/stream_security.h"

#include <limits>

namespace ryn {

// One connection's session keys, from the point of view of the end that holds them.
struct SessionKeys {
    crypto::SymmetricKey send;
    crypto::SymmetricKey recv;
};

// The counters of sealed traffic, the same rule at both ends. Both start at 0 on every handshake.

// The sender raises its counter before it seals, so the first sealed frame carries 1 and no
// counter is ever used twice under one key.
struct SendCounter {
    quint64 last = 0;

    quint64 next() { return ++last; }
};

// The receiver takes a sealed frame only when its counter is above the last one it accepted,
// which drops replayed and reordered frames without telling the peer; gaps are fine.
struct ReceiveCounter {
    quint64 lastAccepted = 0;

    // True when the payload opened and its counter is above the last accepted one, which it then
    // becomes. A payload that did not open stays refused; one that opened under a spent counter
    // is marked Failure::replay.
    bool accept(StreamSecurity::Opened& opened)
    {
        if (opened.failure)
            return false;
        if (opened.counter <= lastAccepted) {
            opened.failure = StreamSecurity::Failure::replay;
            return false;
        }
        lastAccepted = opened.counter;
        return true;
    }

    // The highest counter was accepted: no later frame can be, so the way in is spent.
    bool spent() const { return lastAccepted == std::numeric_limits<quint64>::max(); }
};

} // namespace ryn
