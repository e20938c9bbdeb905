#pragma once

#include "platform/crypto/x25519.h"
#include "platform/net/session_connection.h"
#include "protocol/session/stream_message.h"
#include "viewer/client/client_state.h"
#include "viewer/client/path_end.h"
#include "viewer/client/report_window.h"
#include "viewer/client/session_reader.h"
#include "viewer/client/stream_client_times.h"

#include <functional>
#include <memory>
#include <optional>

namespace ryn {

class ClientInput;
class ClipboardShare;
class IconCache;
class SerialQueue;
class SessionOutbox;
class UserDefaults;
class VideoReceiver;

// The session on the path the dialer found, confined to the client's receive queue: reading and
// opening the host's frames, the handshake, the host's messages (pictures, clipboard, the host's
// screen and applications), the statistics, and every half second a ping, the link report and the
// frame watchdog. A move onto the punched pipe keeps the path it leaves showing its pictures until
// the new path brings one. What the window shows goes to the owner's state; what the session says
// goes out through the outbox.
class ClientSession : public std::enable_shared_from_this<ClientSession> {
public:
    using Connection = net::SessionConnection;

    struct Credentials {
        QString deviceID; // digits; empty for a host without one
        QString passcode; // digits
        crypto::X25519PrivateKey viewerKey; // the dial's, on every path
    };

    // What the session asks of the client that owns it, on the receive queue.
    class Owner : public StatePublisher {
    public:
        // The machine ID and passcode of the dial the session runs in.
        virtual Credentials credentials() const = 0;
        // The path ended, after the host's hello on it or before: true when the host refused the
        // dial, and the session stops.
        virtual bool pathEnded(PathEnd end) = 0;
        // Nothing may start the session again (the host refused the passcode or ended it).
        virtual void stopDialling() = 0;
    };

    struct Parts {
        std::shared_ptr<SessionOutbox> outbox;
        std::shared_ptr<ClientInput> input;
        // Main thread, outlives the session's changes.
        ClipboardShare& clipboard;
        UserDefaults& defaults;
        IconCache& icons;
        // Counts the bytes and pictures that arrive; outlives the session.
        StatsLine& stats;
    };

    // The session lives within its queue's life: the client lets go of it on the queue before the
    // queue goes.
    ClientSession(Owner& owner, SerialQueue& queue, Parts parts, const StreamClientTimes& times);

    // Receive queue.
    // The session runs on `connection` from now on; `text` is the step shown.
    void adopt(Connection::Ptr connection, const UserText& text);
    // The bridge's connection takes the session over; a session running on another path keeps
    // that path as the one it is leaving.
    void moveOntoBridge(Connection::Ptr connection);
    // Lets go of the path in use (its connection, the bytes read from it, the way out to it) and
    // of any path it was leaving.
    void dropPath();
    // The host's first sealed hello came on this path.
    bool isUp() const { return connected_; }
    bool holds(const Connection::Ptr& connection) const { return connection == conn_; }
    // The user ended the session: no path, no pictures waiting.
    void end();

    // Takes the host's pictures; installed once, before the first path. Receive queue.
    void setVideoReceiver(std::shared_ptr<VideoReceiver> receiver);
    // Main thread: the receiver is asked to show its pictures again; with `ifStale`, a key frame is
    // asked for and `ifStale` runs on the receive queue when none came within the check time.
    void refreshVideo(std::function<void()> ifStale);

    // Any thread.
    void countLost(int frames) { report_.countLost(frames); }

private:
    void armReceive();
    void armReceive(const Connection::Ptr& connection, SessionReader& reader);
    void receiveLoop(const Connection::Ptr& connection, Connection::Received received);
    bool readFrames();
    void connectionEnded();
    // `text`: the state's note on the way to the host; none for a session moving onto another path.
    void transportReady(const std::optional<UserText>& text);
    void handleMessage(const StreamMessage::Frame& message);
    void answerChallenge(const QByteArray& payload);
    void pinHostKey(const QByteArray& key);
    void stopSession();

    // The path the session leaves for the punched pipe.
    void readLeavingPath(Connection::Received received);
    // The handshake's answer goes out on the new path: the session cannot go back any more.
    void leaveForGood();
    // The new path ended: true when the session went back to the path it was leaving.
    bool returnToLeavingPath();
    void dropLeavingPath();

    // The host's messages (client_session_messages.cpp).
    void handleHostMessage(const StreamMessage::Frame& message);
    void readHello(const QByteArray& payload);
    void receivedFrame(const QByteArray& payload);
    void armTick(quint64 chain);
    void tick(quint64 chain);

    Owner& owner_;
    SerialQueue& queue_;
    const Parts parts_;
    const StreamClientTimes times_;
    // Where the host's pictures go.
    std::shared_ptr<VideoReceiver> video_;

    Connection::Ptr conn_;
    SessionReader reader_;
    // The path a move onto the punched pipe leaves, with its session's reader: its pictures are
    // shown until the new path brings one, so that the picture never stands still for the new
    // path's handshake and first key frame. Until the handshake's answer leaves on the new path,
    // the session's messages still go out on it, and a new path that ends gives the session back.
    struct LeavingPath {
        Connection::Ptr connection;
        SessionReader reader;
        bool canReturn = true;
    };
    std::optional<LeavingPath> leaving_;
    bool usesWebSocket_ = false;
    bool connected_ = false;
    quint64 tickChain_ = 0; // the running tick's, raised by every path adopted
    ReportWindow report_;
    double lastRttMs_ = 0;
    double lastJitterMs_ = 0;
    quint64 ptsMoiNhat_ = 0;
    double lastArrivalAt_ = 0;
    double connectedAt_ = 0;
    qint64 hostFps_ = 30;
};

} // namespace ryn
