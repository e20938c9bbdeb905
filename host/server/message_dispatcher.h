#pragma once

#include "base/serial_queue.h"
#include "host/server/picture_requests.h"
#include "host/server/session_registry.h"
#include "platform/net/session_connection.h"
#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QDateTime>

namespace ryn {

class Admission;
class PhienKhach;
class RtcUpgrade;
class SendPath;

class SessionService;

// The one entry of every message a viewer sends, opened: the authorisation gate (before its proof a connection may only send its proof, and only the controlling viewer is
// obeyed), the activity and interaction stamps, and the hand-over by type: `ping` answered here,
// an `inputBatch` opened into its items, `requestIDR` and `selectDisplay` to `PictureRequests`,
// `rtcSignal` to the WebRTC upgrade, every other type to the service that names it. Runs on the
// server queue.
class MessageDispatcher {
public:
    using Ptr = net::SessionConnection::Ptr;
    using Type = StreamMessage::Type;

    // What the dispatch needs of the server beside its sessions and the parts it hands messages to.
    class Owner : public PictureRequests::Owner {
    public:
        virtual QDateTime now() const = 0;
        // The service that handles the type; null for none.
        virtual SessionService* serviceFor(Type type) const = 0;
    };

    // A proof goes to the admission, a WebRTC signal to the upgrade, the pong to the send path; the
    // guest session hears when the controlling viewer last spoke.
    struct Parts {
        Admission& admission;
        RtcUpgrade& rtcUpgrade;
        SendPath& sendPath;
        PhienKhach& guestSession;
    };

    MessageDispatcher(Owner& owner, const SerialQueue& queue, const SessionRegistry& sessions, Parts parts)
        : owner_(owner), queue_(queue), sessions_(sessions), parts_(parts), pictures_(owner, queue)
    {
    }

    void handleMessage(Type type, const QByteArray& payload, const Ptr& connection);

    // The eleven kinds that count as the user's interaction.
    static bool isInteraction(Type type);

private:
    void dispatch(Type type, const QByteArray& payload, const Ptr& connection);
    void unpackBatch(const QByteArray& payload, const Ptr& connection);

    Owner& owner_;
    const SerialQueue& queue_;
    const SessionRegistry& sessions_;
    const Parts parts_;
    PictureRequests pictures_;
};

} // namespace ryn
