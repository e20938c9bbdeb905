#pragma once

#include "base/serial_queue.h"
#include "host/capture/screen_encoder.h"

#include <QtGlobal>

#include <chrono>

namespace ryn {

class PhienKhach;

struct SessionStartTiming {
    // The first `hello` waits for the viewer's link profile at most this many times this long.
    int profileWaits = 8;
    std::chrono::milliseconds profileWait{40};
};

// A newly admitted guest's arrival: a moment for its link profile, capture running with the
// desired configuration (at the rate the adaptation holds for the link, under the still screen's
// ceiling), then `hello` and a key frame. Only the latest arrival goes on; an
// abandoned one builds no capture and greets nobody. Runs on the server queue.
class GuestArrival {
public:
    using Timing = SessionStartTiming;

    // What the arrival needs of the server beside the guest session.
    class Owner {
    public:
        virtual ~Owner() = default;
        // The encoder configuration the session wants.
        virtual ScreenEncoderConfig desiredConfig() const = 0;
        // Capture runs for the guest: the adaptation takes the encoder from here.
        virtual void resumeAdaptation() = 0;
        // Describes the picture to every viewer.
        virtual void sendHello() = 0;
    };

    // The guest session holds the encoder and whether the viewer's link profile was applied.
    GuestArrival(Owner& owner, const SerialQueue& queue, Timing timing, PhienKhach& guestSession)
        : owner_(owner), queue_(queue), timing_(timing), guestSession_(guestSession)
    {
    }

    void begin();
    // The session ended or the server stopped.
    void abandon() { ++arrival_; }

private:
    void waitForProfile(quint64 arrival, int waitsLeft);
    void arrive(quint64 arrival);
    void greet(quint64 arrival);

    Owner& owner_;
    const SerialQueue& queue_;
    const Timing timing_;
    PhienKhach& guestSession_;
    // Counts arrivals and abandonments: a step of an arrival that is no longer the latest stops.
    quint64 arrival_ = 0;
};

} // namespace ryn
