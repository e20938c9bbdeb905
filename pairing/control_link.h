#pragma once

#include "base/queue_clock.h"
#include "base/retry_backoff.h"
#include "pairing/host_direct_path.h"
#include "pairing/pairing_link_times.h"
#include "pairing/pairing_socket.h"
#include "pairing/relay_link.h"
#include "pairing/session_join.h"
#include "platform/crypto/ed25519.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ryn {

class SerialQueue;
class ServerMessage;

// The identity a hello is made of, as read on the main thread: nothing for the key when it cannot
// be read now.
struct HelloIdentity {
    QString id;
    std::optional<crypto::Ed25519PrivateKey> key;
};

// The working part of the host's pairing link, confined to the link's queue: the control
// connection with its hello, challenge answer, registration, pings and silence check; the
// reconnection after every failure with its back-off; the call offers and their session pipes;
// the sleep notice and the session report. What the application observes it hands to its owner.
// Timers, socket reports and joins hold it weakly and do nothing once it is gone; reports of a
// replaced control connection are ignored.
class ControlLink : public std::enable_shared_from_this<ControlLink> {
public:
    using Times = PairingLinkTimes;
    using Status = RelayLink::Status;

    // Session pipes being joined at once, on the whole and for one caller; a further offer is not
    // joined. Once joined, a pipe waits for its caller's proof at the stream server, which bounds
    // those per caller and in total: this host's pipes and control connection stay well below the
    // connections the pairing server lets one address hold.
    static constexpr int maxJoins = 16;
    static constexpr int maxJoinsPerCaller = 2;

    // What the control link asks of the link that owns it, from the link's queue.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual QString serverHost() const = 0;
        virtual quint16 listeningPort() const = 0;
        // Each of these hands its work to the main thread, in the order they were called.
        virtual void publishStatus(const Status& status) = 0;
        virtual void publishContact(const QDateTime& when) = 0;
        virtual void adoptID(const QString& id) = 0;
        // Whether the server refuses `id`, the ID the hello announced (RelayLink::idRefused).
        virtual void reportIDRefused(const QString& id, bool refused) = 0;
        virtual void reportWaitingCallers(int count) = 0;
        // Reads the identity on the main thread, then runs `then` with it on the link's queue.
        virtual void readIdentity(std::function<void(HelloIdentity)> then) = 0;
        // The relay's ceiling of the latest offer, bit/s, 0 for none; on the link's queue.
        virtual void reportCeiling(qint64 bitsPerSecond) = 0;
    };

    ControlLink(Owner& owner, SerialQueue& queue, QueueClock& clock, const Times& times, QThread* sessionHome,
                RelayLink::SessionHandler onSession, std::shared_ptr<HostDirectPath> direct);

    // On the link's queue.
    void start();
    void reconnect();
    void sendSleepNotice(const std::optional<QDateTime>& wakeAt);
    void sendReport(const QString& path, double rtt, double jitter, double loss, double kbps, double seconds,
                    double punchMs);
    // Cancels the connection, the joins and every timer; nothing starts again.
    void shutdown();

private:
    using Connection = std::weak_ptr<PairingSocket>;

    // The connection's life.
    void connect();
    void dropControl();
    bool isCurrent(const Connection& connection) const;
    void controlStateChanged(const Connection& connection, PairingSocket::State state, const QString& error);
    void readControl(const Connection& connection);
    void fail(const UserText& reason);
    void startPingTimer(const Connection& connection);
    void pingTick(const Connection& connection);

    // The messages (control_link_messages.cpp).
    void sendHello(const Connection& connection);
    void helloWith(const Connection& connection, const HelloIdentity& identity);
    void handleServerMessage(const QByteArray& content, const Connection& connection);
    void answerChallenge(const ServerMessage& message);
    void registered(const ServerMessage& message, const Connection& connection);
    void offered(const ServerMessage& message);
    void refused(const ServerMessage& message);
    void keepRefusedID(const QString& why);
    // `callerJoined` runs once the caller has joined the pipe (SessionJoin::start).
    void joinSessionPipe(const CallOffer& offer, std::function<void()> callerJoined);

    Owner& owner_;
    SerialQueue& queue_;
    QueueClock& clock_;
    const Times times_;
    const SessionJoin::Context joinContext_;
    const std::shared_ptr<HostDirectPath> direct_;

    bool stopped_ = true;
    bool registered_ = false;      // the server answered "ready" on the current connection
    bool challengeSigned_ = false; // the current connection's one challenge is answered
    bool reading_ = false;         // the current connection is up and a read always waits on it
    PairingSocket::Ptr control_;
    // The key and ID the current connection's hello announced.
    std::optional<crypto::Ed25519PrivateKey> helloKey_;
    QString helloID_;
    std::optional<std::chrono::milliseconds> lastHeard_;
    RetryBackoff backoff_;
    std::unique_ptr<QueueTimer> retryTimer_;
    std::unique_ptr<QueueTimer> pingTimer_;
    std::unique_ptr<QueueTimer> connectDeadline_;
    struct Joining {
        QString caller;
        std::shared_ptr<SessionJoin> join;
    };
    std::map<quint64, Joining> joins_;
    quint64 nextJoin_ = 0;
};

} // namespace ryn
