#pragma once

#include "base/serial_queue.h"
#include "host/server/guest_arrival.h"
#include "host/server/send_path.h"
#include "host/server/stream_server_timing.h"
#include "platform/net/session_connection.h"
#include "protocol/session/stream_message.h"
#include "protocol/store/user_text.h"

#include <QByteArray>

class QTimer;

namespace ryn {

class PhienKhach;

// Turns the server's one encoder towards a newly admitted viewer: the encoder's outputs, the
// figures of one session, the desired configuration back to its defaults, the 0.25 s tick, the
// services' start (the adaptation sets the encoder's rate), and then the guest's arrival
// (`GuestArrival`). Runs on the server queue.
class SessionStart {
public:
    using Ptr = net::SessionConnection::Ptr;
    using Timing = SessionStartTiming;

    // What the start needs of the server beside the send path and the guest session.
    class Owner : public GuestArrival::Owner {
    public:
        virtual void setDesiredConfig(const ScreenEncoderConfig& config) = 0;
        // The session's tick.
        virtual void adaptationTick() = 0;
        // The services hear that a session starts.
        virtual void startServices(const Ptr& connection) = 0;
        virtual void reportEncoderError(const UserText& text) = 0;
        // What the host's description announces of its waking. Any thread.
        virtual int wakeIntervalMinutes() const = 0;
    };

    // The guest session holds the encoder, the figures of one guest and the tick's timer.
    SessionStart(Owner& owner, const SerialQueue& queue, const StreamServerTiming& timing, SendPath& sendPath,
                 PhienKhach& guestSession)
        : owner_(owner), queue_(queue), adaptTick_(timing.adaptTick), sendPath_(sendPath), guestSession_(guestSession),
          arrival_(owner, queue, timing.sessionStart, guestSession)
    {
    }

    void beginSession(const Ptr& connection);
    // Describes the picture to every viewer: they all receive it.
    void sendHello();
    // The session ended or the server stopped: an arrival still under way builds no capture and
    // greets nobody.
    void abandonArrival() { arrival_.abandon(); }

private:
    void installEncoderOutputs();
    void startAdaptTimer();

    Owner& owner_;
    const SerialQueue& queue_;
    const std::chrono::milliseconds adaptTick_;
    SendPath& sendPath_;
    PhienKhach& guestSession_;
    GuestArrival arrival_;
};

} // namespace ryn
