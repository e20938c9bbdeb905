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

private:
    void installEncoderOutputs();
    void startAdaptTimer();
    void waitForProfile(int waitsLeft);
    void arrive();
    void greet();

    StreamServer& server_;
    const Timing timing_;
};

} // namespace ryn
