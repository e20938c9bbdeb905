#pragma once

#include "pairing/rtc_link.h"
#include "platform/net/session_connection.h"

#include <QByteArray>
#include <QMutex>

#include <memory>

namespace ryn {

class StreamServer;

// The host's side of a browser viewer's move to a WebRTC data channel: one link per connection
// that asks, made on its first `rtcSignal` and handed every later one; the link's signals go back
// sealed as `rtcSignal`, what comes through its channel enters the receive path with a counter of
// its own, its opening asks for a key frame, and its closing cleans up. The keys stay the
// connection's. Called on the server queue; the link's callbacks come from its own threads.
class RtcUpgrade {
public:
    using Ptr = net::SessionConnection::Ptr;

    explicit RtcUpgrade(StreamServer& server);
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
        StreamServer* server = nullptr;
    };

    RTCLink::Callbacks callbacksFor(const std::shared_ptr<RTCLink>& link, const Ptr& connection) const;

    StreamServer& server_;
    RTCLink::Factory factory_;
    const std::shared_ptr<Handle> handle_ = std::make_shared<Handle>();
};

} // namespace ryn
