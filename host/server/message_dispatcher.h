#pragma once

#include "host/server/picture_requests.h"
#include "platform/net/session_connection.h"
#include "protocol/session/stream_message.h"

#include <QByteArray>

namespace ryn {

class StreamServer;

// The one entry of every message a viewer sends, opened: the test observers, the authorisation
// gate (before its proof a connection may only send its proof, and only the controlling viewer is
// obeyed), the activity and interaction stamps, and the hand-over by type: `ping` answered here,
// an `inputBatch` opened into its items, `requestIDR` and `selectDisplay` to `PictureRequests`,
// `rtcSignal` to the WebRTC upgrade, every other type to the service that names it. Runs on the
// server queue.
class MessageDispatcher {
public:
    using Ptr = net::SessionConnection::Ptr;
    using Type = StreamMessage::Type;

    explicit MessageDispatcher(StreamServer& server) : server_(server), pictures_(server) {}

    void handleMessage(Type type, const QByteArray& payload, const Ptr& connection);

    // The eleven kinds that count as the user's interaction.
    static bool isInteraction(Type type);

private:
    void dispatch(Type type, const QByteArray& payload, const Ptr& connection);
    void unpackBatch(const QByteArray& payload, const Ptr& connection);

    StreamServer& server_;
    PictureRequests pictures_;
};

} // namespace ryn
