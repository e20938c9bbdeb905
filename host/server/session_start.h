#pragma once

#include "host/server/guest_arrival.h"
#include "platform/net/session_connection.h"

namespace ryn {

class StreamServer;

// Turns the server's one encoder towards a newly admitted viewer: the encoder's outputs, the
// figures of one session, the desired configuration back to its defaults, the 0.25 s tick, the
// services' start, and then the guest's arrival (`GuestArrival`). Runs on the server queue.
class SessionStart {
public:
    using Ptr = net::SessionConnection::Ptr;
    using Timing = SessionStartTiming;

    SessionStart(StreamServer& server, Timing timing) : server_(server), arrival_(server, timing) {}

    void beginSession(const Ptr& connection);
    // Describes the picture to every viewer: they all receive it.
    void sendHello();
    // The session ended or the server stopped: an arrival still under way builds no capture and
    // greets nobody.
    void abandonArrival() { arrival_.abandon(); }

private:
    void installEncoderOutputs();
    void startAdaptTimer();

    StreamServer& server_;
    GuestArrival arrival_;
};

} // namespace ryn
