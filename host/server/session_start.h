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

// Turns the server's one encoder towards a newly admitted viewer: the encoder's outputs, the
// figures of one session, the desired configuration back to its defaults, the 0.25 s tick, the
// services' start (the adaptation sets the encoder's rate), and then the guest's arrival
// (`GuestArrival`). Runs on the server queue.
class SessionStart {
public:
    using Ptr = net::SessionConnection::Ptr;
    using Timing = SessionStartTiming;

    // What the start needs of the server beside the send path.
    class Owner : public GuestArrival::Owner {
    public:
        // Queues a message to the connection, sealed.
        virtual void send(StreamMessage::Type type, QByteArray payload, const Ptr& connection) = 0;
        virtual void setDesiredConfig(const ScreenEncoderConfig& config) = 0;
        // The figures of one guest start afresh.
        virtual void resetGuestFigures() = 0;
        // The session's 0.25 s tick, in place of the one before.
        virtual void adoptAdaptTimer(QTimer* timer) = 0;
        virtual void adaptationTick() = 0;
        // The services hear that a session starts.
        virtual void startServices(const Ptr& connection) = 0;
        virtual void reportEncoderError(const UserText& text) = 0;
        // What the host's description announces of its waking, and whether the link holds the
        // picture narrower than the guest chose. Any thread.
        virtual int wakeIntervalMinutes() const = 0;
        virtual bool pictureHeldByLink() const = 0;
    };

    SessionStart(Owner& owner, const SerialQueue& queue, const StreamServerTiming& timing, SendPath& sendPath)
        : owner_(owner), queue_(queue), adaptTick_(timing.adaptTick), sendPath_(sendPath),
          arrival_(owner, queue, timing.sessionStart)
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
    GuestArrival arrival_;
};

} // namespace ryn
