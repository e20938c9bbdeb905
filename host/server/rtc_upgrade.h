#pragma once

#include "base/serial_queue.h"
#include "host/server/rtc_links.h"
#include "host/server/stream_server_timing.h"
#include "pairing/rtc_link.h"
#include "platform/net/session_connection.h"
#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <memory>

namespace ryn {

class SendPath;

// The host's side of a browser viewer's move to a WebRTC data channel: one link per connection
// that asks, made on its first `rtcSignal` and handed every later one; the link's signals go back
// sealed as `rtcSignal`, what comes through its channel enters the receive path with a counter of
// its own, its opening asks for a key frame, and its closing cleans up. A link not open within its
// time gives up and tells the browser why; a host without WebRTC says so at once. The keys stay
// the connection's. Called on the server queue; the link's callbacks come from its own threads.
class RtcUpgrade {
public:
    using Ptr = net::SessionConnection::Ptr;

    // What the upgrade needs of the server beside the table of links and the parts it works with.
    class Owner {
    public:
        virtual ~Owner() = default;
        // The STUN server the links use; empty for none.
        virtual QString stunServer() const = 0;
        // On the server queue: the connection's data channel opened (the viewer needs a key frame;
        // the guest's path may change), brought bytes (for the receive path), and closed (the
        // receive path cleans up after it).
        virtual void channelOpened(const Ptr& connection) = 0;
        virtual void channelData(const QByteArray& bytes, const Ptr& connection) = 0;
        virtual void channelClosed(const Ptr& connection) = 0;
        // On the server queue: the link reached this machine itself (the door refuses it).
        virtual void reachedItself(const Ptr& connection) = 0;
    };

    // The links' signals leave through the send path.
    RtcUpgrade(Owner& owner, const SerialQueue& queue, const StreamServerTiming& timing, RtcLinks& links,
               SendPath& sendPath);
    ~RtcUpgrade();

    void setFactory(RTCLink::Factory factory) { factory_ = std::move(factory); }
    void handleRTCSignal(const QByteArray& payload, const Ptr& connection);
    // From now on the links' callbacks do nothing; the server calls it before it goes.
    void detach();

private:
    // What a link's callbacks reach the server through; cleared when the server goes, so a late
    // callback does nothing.
    struct Handle {
        QMutex lock;
        RtcUpgrade* upgrade = nullptr;
    };

    RTCLink::Callbacks callbacksFor(const std::shared_ptr<RTCLink>& link, const Ptr& connection) const;

    Owner& owner_;
    const SerialQueue& queue_;
    const StreamServerTiming& timing_;
    RtcLinks& links_;
    SendPath& sendPath_;
    RTCLink::Factory factory_;
    const std::shared_ptr<Handle> handle_ = std::make_shared<Handle>();
};

} // namespace ryn
