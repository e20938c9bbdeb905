#pragma once

#include "platform/net/session_connection.h"
#include "protocol/session/stream_message.h"

namespace ryn {

// How large a message a viewer's connection may bring: before its handshake gave it keys only a
// small plain frame (a proof is 69 bytes), afterwards a sealed one as large as any message.
struct FrameLimits {
    // Largest frame (length field excluded) taken from a connection without keys.
    static constexpr qint64 handshakeFrame = 4096;

    static void beforeKeys(net::SessionConnection& connection) { connection.setMaxMessageSize(handshakeFrame + 4); }
    static void withKeys(net::SessionConnection& connection)
    {
        connection.setMaxMessageSize(qint64(StreamMessage::maxLength) + 4);
    }
};

} // namespace ryn
