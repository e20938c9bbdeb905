#pragma once

#include "pairing/call_offer.h"
#include "pairing/caller_candidates.h"
#include "pairing/pairing_socket.h"
#include "protocol/udp/direct_pipe.h"
#include "protocol/udp/public_address_probe.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace ryn {

class RelayBox;
class SerialQueue;
class UDPSocket;

// The host's direct UDP path to its callers, beside the relayed pipe. After every registration it
// probes the pairing server's probe endpoint from a fresh socket, tells the server this machine's
// candidates and keeps the socket's public mapping open, reading the socket all the while; once a
// caller has joined its call's pipe it punches towards the caller's candidates that could be
// another machine (CallerCandidates), from the time the call's offer names (with none of those it
// only answers the caller's own probes), and when the caller answers it carries the session over
// a DirectPipe bridged into the session listener on loopback. Whoever knows the ID can make an
// offer name any address; only a caller that joined makes this machine send to one.
//
// Threads. The control link calls it on the link's queue, where the probe's result, the pipe's
// callbacks and its bridge run too; the probe and each punch block threads of their own; the
// stream server reads the pipe's health and sets its parity and pacing from its queue. `lock_`
// guards the socket, candidates, stun text, pipe, both session texts and the parity wish; it is
// taken before a pipe's own lock and never held while calling out.
//
// A pipe keeps its socket to itself: once a pipe opens, the next punches go out from a freshly
// probed socket, and the pipe's socket closes with the pipe.
class HostDirectPath : public std::enable_shared_from_this<HostDirectPath> {
public:
    struct Times {
        double probeSeconds = 3.0;
        std::chrono::milliseconds keepAlive{20000};
        // A pipe heard from within this is kept when a punch for another session succeeds.
        std::chrono::milliseconds pipeHeard{4000};
        // The punch's first burst, its window and the interval of its later rounds, seconds.
        double firstPhaseSeconds = 2.0;
        double windowSeconds = 30.0;
        double cycleSeconds = 0.25;
        DirectPipe::Times pipe{};
    };

    // Punches running at once; a further offer is joined over the relay only.
    static constexpr int maxPunches = 2;

    // `queue`: the link's. `listeningPort`: where the bridge connects on loopback; any thread.
    // `allowsDirectLAN`: whether the listener takes connections from the local network (none: it
    // does); any thread.
    static std::shared_ptr<HostDirectPath> create(SerialQueue& queue, std::function<quint16()> listeningPort,
                                                  std::function<bool()> allowsDirectLAN, Times times,
                                                  CallerCandidates::Rules rules = {});

    // The control link's three points, on the link's queue.
    // This machine's candidates, "address:port", for the hello; empty while none are known.
    QStringList candidates() const;
    // This machine's address on its local network as the server is told it, for the hello and
    // every candidate update: none while the listener takes no connections from there, since a
    // caller would only be refused at it.
    std::optional<QString> lanAddress() const;
    // The server registered this machine on `control` and named its probe endpoint.
    void registered(const QString& stun, const PairingSocket::Ptr& control);
    // The control connection that was registered went.
    void unregistered();
    // A call's offer came: its caller is named by the address the offer shows it at, if any.
    void offered(const CallOffer& offer);
    // The punch towards a call's caller, for the offer's pipe: called from any thread once the
    // caller has joined it (SessionJoin), it punches on the link's queue when the offer gives a
    // time.
    std::function<void()> punchOnceJoined(const CallOffer& offer);
    // Ends everything: the keep-alive, the pipe, the socket. On the link's queue.
    void stop();

    // What the application reads and sets; any thread.
    std::optional<DirectPipe::Health> health();
    void setChanLeMongMuon(bool on);
    void setTocDoMucTieu(int bitsPerSecond);
    // The last successful punch's time in whole ms; 0 until one succeeded.
    double ducLoMs() const { return ducLoMs_.load(); }
    // The server's probe endpoint once a probe ran; empty before.
    QString stun() const;
    // The direct peer changed: the caller as the pairing server named it (its host text when the
    // offer named none), or empty when the pipe closed. Called on the link's queue with no lock held.
    void setOnOngThang(std::function<void(const QString& peerHost)> callback);
    // Where a caller is, as a person can check it: the address its call came from (CallOffer::
    // callerAddress), then the punched peer's once its pipe opens, told before the pipe itself.
    // `caller` is the caller as `setOnOngThang` names it. Called on the link's queue with no lock
    // held.
    void setOnCallerAddress(std::function<void(const QString& caller, const QString& address)> callback);

private:
    class Door;

    HostDirectPath(SerialQueue& queue, std::function<quint16()> listeningPort, std::function<bool()> allowsDirectLAN,
                   Times times, CallerCandidates::Rules rules);

    void probe();
    void probed(quint64 epoch, std::optional<P2P::Probe> probe);
    void sendCandidates();
    void startKeepAlive();
    void punch(const CallOffer& offer);
    static bool punchShouldStop(const std::weak_ptr<HostDirectPath>& weak, const QString& session);
    // The call a punch is for: the pairing server's session and the caller it named.
    struct Call {
        QString session;
        QString caller;
    };

    void punched(const std::optional<QString>& peer, const std::shared_ptr<UDPSocket>& socket, const Call& call,
                 int candidates, std::chrono::steady_clock::duration took);
    void openDirectPipe(const QString& address, const std::shared_ptr<UDPSocket>& socket, const Call& call);
    void pipeClosed(const std::shared_ptr<DirectPipe>& pipe, const QString& address);
    std::function<void(const QString&)> onOngThang() const;
    void tellCallerAddress(const QString& caller, const QString& address) const;

    SerialQueue& queue_;
    const std::function<quint16()> listeningPort_;
    const std::function<bool()> allowsDirectLAN_;
    const Times times_;
    const CallerCandidates::Rules rules_;
    const std::shared_ptr<Door> door_;

    // The link's queue only.
    bool stopped_ = false;
    quint64 epoch_ = 0; // raised by every registration and every loss of one
    std::weak_ptr<PairingSocket> control_;
    QString probeStun_; // the probe endpoint of the last registration
    // The socket's one reader: the keep-alive while no punch runs, the punches while they run.
    std::jthread keepAlive_;
    int punching_ = 0;
    std::shared_ptr<RelayBox> bridge_; // the current pipe's loopback connection

    mutable QMutex lock_; // p2pLock
    std::shared_ptr<UDPSocket> socket_;
    QStringList candidates_;
    QString stun_;
    std::shared_ptr<DirectPipe> pipe_;
    std::shared_ptr<UDPSocket> pipeSocket_;
    bool closed_ = false; // stopped, for the punches' stop test
    QString phienDucLo_;
    QString phienCuaOng_;
    bool chanLeMongMuon_ = false;
    std::function<void(const QString&)> onOngThang_;
    std::function<void(const QString&, const QString&)> onCallerAddress_;

    std::atomic<double> ducLoMs_{0};
};

} // namespace ryn
