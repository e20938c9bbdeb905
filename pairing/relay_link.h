#pragma once

#include "platform/net/session_connection.h"
#include "protocol/store/user_text.h"
#include "protocol/udp/direct_pipe.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ryn {

// The host's standing registration at the pairing server, as the application and the panel see
// it: the link registers this machine under its ID, keeps the registration alive, hears of
// callers and joins their session pipes, and tells the server before the machine sleeps. There is
// one for the process; the application makes it with the handler of its session pipes, installs
// the other callbacks and starts it. Nothing stops it again.
//
// Threads. The link's own work runs on its queue. The observable properties change on the main
// thread and notify only on a real change. The application may make the link on any thread; it
// moves it to the main thread before anything else, so a link starts no timer of its own thread
// before `start`. The operations may be called from any thread unless
// said otherwise; each returns at once and works on the link's queue.
class RelayLink : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY statusChanged)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(QDateTime lastContact READ lastContact NOTIFY lastContactChanged)
    Q_PROPERTY(bool idRefused READ idRefused NOTIFY idRefusedChanged)

public:
    enum class State {
        off,        // not started
        connecting, // on the way to a registration
        online,     // registered at the pairing server
        failed,     // the last attempt failed, for the reason given; another follows
    };
    Q_ENUM(State)

    struct Status {
        State state = State::off;
        UserText reason; // why, while failed; empty otherwise

        static Status failed(UserText reason) { return {State::failed, std::move(reason)}; }
        bool operator==(const Status&) const = default;
    };

    // A session pipe the server joined for a caller, with the caller's identity text (empty when
    // the server named none). Called on the link's queue; the connection already lives on the
    // thread of the session's receiver, which takes it over or cancels it.
    using SessionHandler = std::function<void(const net::SessionConnection::Ptr& connection, const QString& callerID)>;

    using QObject::QObject;
    ~RelayLink() override = default;

    // Observable, main thread.
    virtual Status status() const = 0;
    State state() const { return status().state; }
    // The pairing server's host text ("host" or "host:port"). Kept in memory only: the next
    // connection uses it, so a caller that changes it calls reconnect.
    virtual QString host() const = 0;
    virtual void setHost(const QString& host) = 0;
    // When the server last sent anything; invalid until then.
    virtual QDateTime lastContact() const = 0;
    // The server refused this machine's key for the ID it holds: another key owns that ID there
    // now (a server that lost its bindings, or whoever took the ID after that), or the server
    // would register it under another. The link keeps the ID and keeps trying; only the person
    // takes a new one (takeNewID). Clears at the next registration.
    virtual bool idRefused() const = 0;

    // Registers and stays registered; a second call does nothing.
    virtual void start() = 0;
    // Drops the current connection and registers again at once; nothing before start.
    virtual void reconnect() = 0;
    // The person's word after a refused ID: this machine gives its ID up and registers again at
    // once, to be given a new one. Main thread.
    Q_INVOKABLE virtual void takeNewID() = 0;
    // Tells the server that this machine is about to sleep and when it wakes, when it knows,
    // then holds the calling thread 0.15 s so that the notice can leave. Sends nothing while not
    // connected. Never on the link's queue.
    virtual void announceSleep(const std::optional<QDateTime>& wakeAt) = 0;
    // The end-of-session report of a guest session: its path ("p2p", "ws" or "lan"), round trip,
    // jitter and loss as the viewer last reported them, the rate in kbit/s, its length in seconds
    // and the last hole punch's time in ms. Dropped while not connected.
    virtual void sendReport(const QString& path, double rtt, double jitter, double loss, double kbps, double seconds,
                            double punchMs) = 0;

    // Callbacks of the application, replacing earlier ones.
    // The bit-rate ceiling of every call offer for a session it relays, bit/s, 0 for none; called
    // on the link's queue.
    virtual void setOnTranTocDo(std::function<void(qint64 bitsPerSecond)> callback) = 0;
    // The number of callers waiting at the server, at every registration; called on the main
    // thread.
    virtual void setOnWaitingCallers(std::function<void(int count)> callback) = 0;

    // The direct path to callers, beside the relay (hole punching and the direct pipe). Any
    // thread.
    // The direct peer changed: the caller whose pipe opened, as the pairing server named it for its
    // relayed session (the host text of its address when it named none), or empty once it closed;
    // called on the link's queue.
    virtual void setOnOngThang(std::function<void(const QString& peerHost)> callback) = 0;
    // Where a caller is, as a person can check it: the address its call came from when the
    // server's offer shows it, then its punched address once its pipe opens (before that pipe's
    // `setOnOngThang`). `caller` is named as there. Called on the link's queue.
    virtual void setOnCallerAddress(std::function<void(const QString& caller, const QString& address)> callback) = 0;
    // The open pipe's round trips and the retransmits since the last read; none without a pipe.
    virtual std::optional<DirectPipe::Health> directPipeHealth() = 0;
    // Parity packets wanted on the direct pipe, now and for the pipes to come.
    virtual void setChanLeMongMuon(bool on) = 0;
    // The direct pipe's pacing rate, bit/s.
    virtual void setTocDoMucTieu(qint64 bitsPerSecond) = 0;
    // The last successful hole punch's time in whole ms; 0 until one succeeded.
    virtual double ducLoMs() const = 0;
    // The pairing server's probe endpoint, "host:port", once known; empty before.
    virtual QString stun() const = 0;

signals:
    void statusChanged();
    void hostChanged();
    void lastContactChanged();
    void idRefusedChanged();
};

} // namespace ryn
