#pragma once

#include "base/serial_queue.h"
#include "host/server/frame_limits.h"
#include "host/server/handshakes.h"
#include "host/server/rtc_links.h"
#include "host/server/session_registry.h"
#include "platform/net/session_connection.h"
#include "protocol/session/frame_reader.h"
#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>

namespace ryn {

class MessageDispatcher;

// Carries a viewer's bytes to the dispatcher: one read outstanding per connection (a TCP read of
// at most 64 KiB, or one whole WebSocket message), whole frames cut out of its buffer (FrameReader),
// and each judged by the connection's keys: before the handshake gave keys only plain frames of at
// most 4 KiB pass (a proof is 69 bytes), afterwards only sealed frames that open on the session
// channel under a rising counter, which the WebRTC data channel keeps apart. It also ends
// connections: which tables are cleaned, when the guest's session ends, and when a session
// outlives its transport because its data channel is still open. The server's own hold on every
// connection, from its acceptance to its clean-up, is the table of open connections it takes and
// lets go of. Everything runs on the server queue.
class ReceivePath {
public:
    using Ptr = net::SessionConnection::Ptr;

    static constexpr qint64 readSize = 65536;

    // What the receive path needs of the server beside the tables it cleans and the dispatcher it
    // hands every opened message to.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual QString describePeer(const net::SessionConnection& connection) const = 0;
        // The path the guest's session takes, as its report names it.
        virtual QString sessionPathLabel() const = 0;
        // The guest's connection ended: so does its session, which took `pathLabel`.
        virtual void endSession(const std::optional<QString>& pathLabel) = 0;
    };

    // The server's hold on every connection it took.
    using OpenConnections = std::unordered_map<const net::SessionConnection*, Ptr>;

    // What a connection leaves behind when it ends.
    struct Tables {
        OpenConnections& open;
        Handshakes& handshakes;
        SessionRegistry& sessions;
        RtcLinks& rtcLinks;
    };

    ReceivePath(Owner& owner, const SerialQueue& queue, Tables tables, MessageDispatcher& dispatcher)
        : owner_(owner), queue_(queue), tables_(tables), dispatcher_(dispatcher)
    {
    }

    // Starts a new connection, installs the end of it and arms its first read.
    void watch(const Ptr& connection);
    // Bytes from the connection's WebRTC data channel.
    void receiveRTCData(const QByteArray& bytes, const Ptr& connection);
    // The connection's data channel closed.
    void rtcClosedCleanup(const Ptr& connection);

    // Cancels a connection the server holds, if it still does.
    void cancel(const net::SessionConnection* connection);
    // Cancels and lets go of every connection: the server stops.
    void cancelAll();

private:
    using Weak = std::weak_ptr<net::SessionConnection>;

    void receiveLoop(const Weak& connection, FrameReader reader);
    void handleReceived(const Ptr& connection, FrameReader reader, net::SessionConnection::Received received);
    // Delivers every whole frame; true on a bad frame.
    bool processFrames(FrameReader& reader, const Ptr& connection, bool viaRTC);
    // False when the frame spent the last counter of its way in, which can then take no more.
    bool deliverSealed(QByteArrayView payload, KhoaPhien& keys, const Ptr& connection, bool viaRTC);
    void connectionEnded(const Ptr& connection);
    void forgetHandshake(const Ptr& connection);
    void dropConnection(const Ptr& connection);
    // The connection is no longer anyone's: its roles go, and the guest's session ends with it.
    void leaveRoles(const Ptr& connection);

    Owner& owner_;
    const SerialQueue& queue_;
    const Tables tables_;
    MessageDispatcher& dispatcher_;
};

} // namespace ryn
