#pragma once

#include <chrono>

#include <QtGlobal>

namespace ryn {

class StreamServer;

struct SessionStartTiming {
    // The first `hello` waits for the viewer's link profile at most this many times this long.
    int profileWaits = 8;
    std::chrono::milliseconds profileWait{40};
};

// A newly admitted guest's arrival: a moment for its link profile, capture running with the
// desired configuration, then `hello` and a key frame. Only the latest arrival goes on; an
// abandoned one builds no capture and greets nobody. Runs on the server queue.
class GuestArrival {
public:
    using Timing = SessionStartTiming;

    GuestArrival(StreamServer& server, Timing timing) : server_(server), timing_(timing) {}

    void begin();
    // The session ended or the server stopped.
    void abandon() { ++arrival_; }

private:
    void waitForProfile(quint64 arrival, int waitsLeft);
    void arrive(quint64 arrival);
    void greet(quint64 arrival);

    StreamServer& server_;
    const Timing timing_;
    // Counts arrivals and abandonments: a step of an arrival that is no longer the latest stops.
    quint64 arrival_ = 0;
};

} // namespace ryn
