#pragma once

#include "platform/net/session_connection.h"

#include <chrono>

namespace ryn {

class StreamServer;

struct SessionStartTiming {
    // The first `hello` waits for the viewer's link profile at most this many times this long.
    int profileWaits = 8;
    std::chrono::milliseconds profileWait{40};
};

// Turns the server's one encoder towards a newly admitted viewer: the encoder's outputs, the
// figures of one session, the desired configuration back to its defaults, the 0.25 s tick, the
// services' start, and the guest's arrival: a moment for its link profile, capture running with
// the desired configuration, then `hello` and a key frame. Runs on the server queue.
class SessionStart {
public:
    using Ptr = net::SessionConnection::Ptr;
    using Timing = SessionStartTiming;

    SessionStart(StreamServer& server, Timing timing) : server_(server), timing_(timing) {}

    void beginSession(const Ptr& connection);
    // Describes the picture to every viewer: they all receive it.
    void sendHello();
    // The session ended or the server stopped: an arrival still under way builds no capture and
    // greets nobody.
    void abandonArrival() { ++arrival_; }

private:
    void installEncoderOutputs();
    void startAdaptTimer();
    void waitForProfile(quint64 arrival, int waitsLeft);
    void arrive(quint64 arrival);
    void greet(quint64 arrival);

    StreamServer& server_;
    const Timing timing_;
    // Counts arrivals and abandonments: a step of an arrival that is no longer the latest stops.
    quint64 arrival_ = 0;
};

} // namespace ryn
