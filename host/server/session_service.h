#pragma once

#include "base/serial_queue.h"
#include "protocol/session/link_profile.h"
#include "host/capture/screen_encoder.h"
#include "host/server/link_state.h"
#include "platform/net/session_connection.h"
#include "protocol/session/stream_message.h"
#include "protocol/store/user_text.h"
#include "protocol/udp/direct_pipe.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace ryn {

// What a session's service sees of the server it serves: the guest session, the server queue, the
// way to the viewers and to the main thread, and the few levers of the link the adaptation moves.
// The stream server implements it; a service holds it and never the server itself. On the server
// queue unless said otherwise.
class SessionHost {
public:
    using Ptr = net::SessionConnection::Ptr;

    virtual ~SessionHost() = default;

    virtual const SerialQueue& queue() const = 0;
    // What the link adaptation reads and moves of the guest session.
    virtual LinkState& linkState() = 0;
    // The one screen encoder that feeds the guest; its captures, focus and key frames.
    virtual ScreenEncoder& encoder() = 0;
    // Queues a message to one connection, sealed once it has keys. Any thread.
    virtual void send(StreamMessage::Type type, QByteArray payload, const Ptr& connection) = 0;
    // Describes the picture to every viewer again, after a change of what is captured.
    virtual void sendHello() = 0;
    // Runs a task on the main thread: at once when called there. Any thread.
    virtual void onMain(std::function<void()> task) = 0;
    // Runs a task on the main thread once the delay has passed. Any thread.
    virtual void onMainAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Shows a text in the server's observed message. Any thread.
    virtual void publishMessage(const UserText& text) = 0;
    virtual QDateTime now() const = 0;

    // The viewer's link profile was applied: every service hears of it.
    virtual void linkProfileApplied(const LinkProfile& profile, const Ptr& connection) = 0;
    // The encoder configuration the session wants; any thread.
    virtual ScreenEncoderConfig desiredConfig() const = 0;
    virtual void setDesiredConfig(const ScreenEncoderConfig& config) = 0;
    // The guest's connection (`connection`); null between sessions.
    virtual Ptr guest() const = 0;
    // The guest's relayed connection (`relayConnection`); null when it did not come relayed.
    virtual Ptr relayConnection() const = 0;
    // The bytes waiting in the guest's WebRTC data channel while it is open; nothing otherwise.
    virtual std::optional<quint64> rtcBufferedAmount() const = 0;
    // The connection that came over the loopback bridge of a direct pipe; null for none.
    virtual Ptr directConnection() const = 0;
    // The direct pipe's health while it runs; nothing without a healthy pipe.
    virtual std::optional<DirectPipe::Health> directPipeHealth() const = 0;
    // The pairing server's bit-rate ceiling for a relayed session, bit/s; 0 for none. Any thread.
    virtual qint64 tranRelay() const = 0;
    // The direct pipe's pacing rate and parity follow the adaptation.
    virtual void updatePacing(qint64 bitsPerSecond) = 0;
    virtual void updateParity(bool on) = 0;
    // Ends the guest's session with every viewer's connection: the host waits for the next viewer.
    virtual void endGuestSession() = 0;
};

// A service of the host's session that lives beside the stream server's core: input, clipboard,
// files, applications and windows, cursor shapes, link profiles and statistics. The server hands
// it the messages of the types it names, once they come from the controlling viewer, and tells it
// when a session starts and ends. Everything is called on the server queue.
class SessionService {
public:
    virtual ~SessionService() = default;

    // The message types this service handles; each type belongs to one service.
    virtual QList<StreamMessage::Type> messageTypes() const = 0;
    virtual void handleMessage(StreamMessage::Type type, const QByteArray& payload,
                               const net::SessionConnection::Ptr& from) = 0;

    // A viewer was admitted; the session now serves it.
    virtual void sessionStarted(const net::SessionConnection::Ptr&) {}
    // Capture runs as the newly admitted viewer's session wants it, and its first picture is due.
    virtual void captureRuns() {}
    // The viewer's link profile was applied; the session now follows it.
    virtual void linkProfileApplied(const LinkProfile&, const net::SessionConnection::Ptr&) {}
    // Every 0.25 s while a session runs.
    virtual void adaptationTick() {}
    // The relay's bit-rate ceiling (SessionHost::tranRelay) was written, changed or not.
    virtual void relayCeilingWritten() {}
    // The guest's session ended: release what it held.
    virtual void sessionEnded() {}
    // The server stopped.
    virtual void serverStopped() {}
};

} // namespace ryn
