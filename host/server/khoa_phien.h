#pragma once

#include "protocol/session/session_keys.h"

namespace ryn {

// One connection's session keys and counters, from the host's side. The send path owns
// `sendCounter`; the receive path owns the two receive counters, one per way in: the connection
// itself (TCP or the relayed WebSocket) and its WebRTC data channel.
struct KhoaPhien {
    crypto::SymmetricKey send;
    crypto::SymmetricKey recv;
    SendCounter sendCounter;
    ReceiveCounter recvCounter;
    ReceiveCounter recvCounterRTC;

    static KhoaPhien of(const SessionKeys& keys) { return KhoaPhien{keys.send, keys.recv, {}, {}, {}}; }
};

} // namespace ryn
