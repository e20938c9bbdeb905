#pragma once

#include "pairing/relay_dialer.h"
#include "platform/crypto/x25519.h"
#include "platform/net/session_connection.h"
#include "viewer/client/client_state.h"
#include "viewer/client/connect_attempt.h"
#include "viewer/client/path_end.h"
#include "viewer/client/stream_client_times.h"

#include <QMutex>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace ryn {

class DirectPipe;
class LocalListener;
class SerialQueue;
class UDPSocket;
class UserDefaults;

// Finding a path to the host, on the client's receive queue: dialling by address, or by machine ID
// through the pairing server (the ticket, the race of its local address, the relay's pipe, the
// hole punch and the loopback bridge onto the punched pipe), waiting for a sleeping host, and
// dialling again after a path was lost. Every attempt has a generation: work of an attempt holds
// the dialer weakly and does nothing once it is gone or a newer attempt began; `stop` ends every
// restart. The paths it finds go to its owner.
class HostDialer : public std::enable_shared_from_this<HostDialer> {
public:
    using Times = StreamClientTimes;
    using Connection = net::SessionConnection;

    struct DirectTarget {
        QString host;
        quint16 port = 0;
    };
    // How the host was dialled last: exactly one of the two targets is set after a dial.
    struct Dial {
        QString deviceID; // digits
        QString passcode; // digits
        std::optional<DirectTarget> target;
        std::optional<QString> relayTarget;
        // Every path of the dial proves the passcode with this key, so that the host knows the
        // same viewer calling another way; a new dial is a viewer of its own.
        crypto::X25519PrivateKey viewerKey = crypto::X25519PrivateKey::generate();
    };

    // What the dialer asks of the client that owns it, on the receive queue.
    class Owner : public StatePublisher {
    public:
        // A path to the host is up: the session runs on it from now on. `text` is the step shown.
        virtual void takePath(Connection::Ptr connection, const UserText& text) = 0;
        // The loopback bridge onto the punched pipe is up: the session moves onto it.
        virtual void takeBridge(Connection::Ptr connection) = 0;
        // Lets go of the session's path and of what came on it.
        virtual void dropPath() = 0;
        // The host's first sealed hello came on the path in use.
        virtual bool sessionUp() const = 0;
        virtual bool holdsPath(const Connection::Ptr& connection) const = 0;
        // Pictures the punched pipe lost.
        virtual void countLost(int frames) = 0;
    };

    // The dialer holds its queue by reference: its client owns both and lets go of the dialer on
    // the queue, before the queue. No other thread ever holds the dialer (a punch's thread and the
    // outbox's check hold its Facts), so it cannot outlive that. A punch's thread, which may
    // outlast both, holds the queue only while it builds the bridge onto it and hands it over.
    HostDialer(Owner& owner, const std::shared_ptr<SerialQueue>& queue, std::shared_ptr<RelayDialer> dialer,
               UserDefaults& defaults, const Times& times);
    ~HostDialer();

    // Any thread.
    Dial dial() const;
    int generation() const { return facts_->generation.load(); }
    bool wantsConnection() const { return facts_->wantsConnection.load(); }
    // Whether a transfer begun in that session may still send. The check holds the dialer's
    // Facts, not the dialer.
    std::function<bool(quint64)> sessionCheck() const;
    // Nothing restarts the session any more.
    void stop() { facts_->wantsConnection = false; }
    // The same, for the host's answer or the call's: the state says it is given up, after what was
    // shown before. Receive queue.
    void giveUp();

    // Main thread: the user's dials. Each stores the dial and begins on the receive queue.
    void dialByID(const QString& id, const QString& passcode);
    void dialAddress(const DirectTarget& target, const QString& id, const QString& passcode);

    // Receive queue.
    // The path ended: whether the host refused the dial, which then stops (else the dialer goes on
    // by itself: onto the relay, or dialling again).
    bool pathEnded(PathEnd end);
    // A path that failed under the session: the failure is shown and the host dialled again.
    void scheduleReconnect(int generation);
    // Cancels every attempt, the wait for the host and the punched pipe.
    void cancel();

private:
    // What a punch's thread shares with the dialer: it holds these, never the dialer, so the
    // dialer's end never comes on that thread and the dialer is never used after its client.
    struct Facts {
        std::atomic<bool> wantsConnection{false};
        std::atomic<int> generation{0};
        std::atomic<bool> thoiDucLo{false};
        std::atomic<bool> hasDirectPipe{false};
        // The direct pipe of the last punch and its loopback listener, kept until the next bridge
        // or `cancel` (not by a new attempt). Stored on a punch's thread, read by every punch.
        QMutex directLock;
        std::shared_ptr<DirectPipe> directPipe;
        std::shared_ptr<LocalListener> directListener;
    };

    void setDial(Dial dial);
    bool isCurrent(int generation) const;
    bool stillDialling(int generation) const;
    std::function<bool()> currentCheck(int generation) const;
    template <typename F>
    void later(std::chrono::milliseconds delay, int generation, F task);
    void resetAttempt();
    void startDirect(const DirectTarget& target);
    void dialRelay(int generation);
    void handleTicket(const RelayDialer::TicketResult& result, int generation);
    void attemptLan(const RelayDialer::Ticket& ticket, int generation);
    void fallBackToRelay(const QString& session);
    void connectViaRelayPipe(const QString& session, int generation);
    void relayJoinEnded(const RelayDialer::JoinResult& result, int generation);
    void relayPipeStateChanged(const Connection::Ptr& connection, Connection::State state);
    void waitForHost(int generation, const UserText& text);
    void wakeWaitEnded(RelayDialer::WaitEnd end, int generation);
    void scheduleWaitRecall(int generation);
    void reconnect(int generation);

    // The hole punch and the direct pipe's loopback bridge (host_dialer_punch.cpp).
    void startPunchFromTicket(const RelayDialer::Ticket& ticket, int generation);
    static QString punchEndLine(const Facts& facts, int generation);
    static bool punchShouldStop(const Facts& facts, int generation);
    void showNoDirectPath(int generation);
    // On the punch's thread, which holds `queue` meanwhile.
    static void startLocalBridge(const std::weak_ptr<HostDialer>& dialer, Facts& facts, SerialQueue& queue,
                                 const QString& peer, const std::shared_ptr<UDPSocket>& socket, int generation);
    void connectLocalBridge(int generation, quint16 port, const std::shared_ptr<DirectPipe>& pipe,
                            const std::shared_ptr<LocalListener>& listener);
    static void finishBridgeAttempt(const std::shared_ptr<DirectPipe>& pipe,
                                    const std::shared_ptr<LocalListener>& listener);
    // Stores a new direct pipe and listener (none at `cancel`) and closes the ones before; `why`
    // names the end of the pipe it replaces. A new pipe is stored only while the call of
    // `generation` still wants one, and closed instead (false) once it does not: decided under the
    // lock `cancel` takes, so that the last cancel closes every pipe stored and none comes after it.
    static bool replaceDirectPath(Facts& facts, std::shared_ptr<DirectPipe> pipe,
                                  std::shared_ptr<LocalListener> listener, int generation, const QString& why);

    Owner& owner_;
    SerialQueue& queue_;
    const std::weak_ptr<SerialQueue> punchQueue_;
    const std::shared_ptr<RelayDialer> dialer_;
    UserDefaults& defaults_;
    const Times times_;
    const std::shared_ptr<Facts> facts_ = std::make_shared<Facts>();

    mutable QMutex dialLock_;
    Dial dial_;

    // Receive queue.
    std::vector<std::weak_ptr<ConnectAttempt>> attempts_; // TCP attempts that may still be running
    // The call's session while the path is the ticket's LAN connection and no hello came on it.
    QString lanSession_;
    // The host closed this call's LAN connection before its hello; raised until the user dials.
    bool lanRefused_ = false;
    quint64 recallEpoch_ = 0;
    std::shared_ptr<RelayDialer::Request> cancelWait_;
};

} // namespace ryn
