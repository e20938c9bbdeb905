#pragma once

#include "base/serial_queue.h"
#include "host/server/acceptance.h"
#include "host/server/admission.h"
#include "host/server/caller_addresses.h"
#include "host/server/handshakes.h"
#include "host/server/local_network.h"
#include "host/server/message_dispatcher.h"
#include "host/server/phien_khach.h"
#include "host/server/receive_path.h"
#include "host/server/rtc_links.h"
#include "host/server/rtc_upgrade.h"
#include "host/server/send_path.h"
#include "host/server/server_listener.h"
#include "host/server/service_table.h"
#include "host/server/session_registry.h"
#include "host/server/session_service.h"
#include "host/server/session_start.h"
#include "host/server/stream_server_hooks.h"
#include "host/server/stream_server_seam.h"
#include "host/server/stream_server_timing.h"
#include "protocol/store/device_identity.h"
#include "protocol/udp/direct_pipe.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace ryn {

class CaptureSource;

namespace test {
class ServerProbe;
}

// The controlled machine's session server: the TCP listener (IPv4 and IPv6), every viewer
// connection (local TCP, the relayed WebSocket, the loopback TCP of a direct pipe), the handshake
// and key tables, the WebRTC links of browser viewers, the guest session with its encoder, and
// two queues: "kelvo.stream.server" for the listener, connections, receiving, dispatch and
// timers, "ryndo.stream.send" for sealing and writing.
//
// The application makes one, installs its callbacks before `start`, and keeps it. The properties
// change on the thread the server lives on (the main thread); callbacks named for the main queue
// run there too.
class StreamServer : public QObject, public SessionHost, private Admission::Owner,
                     private Acceptance::Owner,
                     private ReceivePath::Owner,
                     private RtcUpgrade::Owner,
                     private MessageDispatcher::Owner,
                     private SessionStart::Owner {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString clientDescription READ clientDescription NOTIFY clientDescriptionChanged)
    Q_PROPERTY(QDateTime clientSince READ clientSince NOTIFY clientSinceChanged)
    Q_PROPERTY(bool clientViaRelay READ clientViaRelay NOTIFY clientViaRelayChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(int wakeIntervalMinutes READ wakeIntervalMinutes WRITE setWakeIntervalMinutes NOTIFY
                   wakeIntervalMinutesChanged)
    Q_PROPERTY(bool allowsDirectLAN READ allowsDirectLAN WRITE setAllowsDirectLAN NOTIFY allowsDirectLANChanged)
    Q_PROPERTY(qint64 tranRelay READ tranRelay NOTIFY tranRelayChanged)
    Q_PROPERTY(int port READ port NOTIFY portChanged)

public:
    using Ptr = SessionHost::Ptr;
    using Type = StreamMessage::Type;
    using Timing = StreamServerTiming;
    using Seam = StreamServerSeam;
    using Clock = std::function<QDateTime()>;

    static constexpr quint16 defaultPort = 5910;
    static constexpr QLatin1String queueLabel{"kelvo.stream.server"};

    // `capture` starts the encoder's captures; it must outlive the server.
    explicit StreamServer(CaptureSource* capture = nullptr, Timing timing = {},
                          Clock clock = &QDateTime::currentDateTimeUtc, const Seam& seam = {}, QObject* parent = nullptr);
    ~StreamServer() override;

    // The application's operations. `listens`: the TCP port opens too; without it only the
    // sessions the pairing link hands over come in (a machine that controls others opens no port).
    // A start that changes it opens or closes the port.
    void start(bool listens = true);
    // Callable from any thread, also from the server queue.
    void stop();
    // Before `start`; 0 lets the system choose (tests).
    void setPort(quint16 port);
    // The port the listener holds; 0 while none.
    quint16 listeningPort() const { return listener_.listeningPort(); }
    // Whether the last start asked for the TCP port. Any thread.
    bool listens() const { return wantsListener_.load(); }
    void kickGuest();
    // The relay peer whose direct pipe may arrive over loopback TCP; empty for none.
    void setDirectPeer(const QString& peerID);
    // Where the pairing link saw a caller (by its relay peer ID), to name it by. Any thread.
    void setCallerAddress(const QString& peerID, const QString& address);
    // A session connection the pairing link joined, with its relay peer ID. It must live on the
    // server queue's thread (adopt it with that thread as its home). Any thread.
    void acceptRelayConnection(const Ptr& connection, const QString& peerID);
    // How browser viewers' WebRTC links are made; without one their requests are refused.
    void setRtcLinkFactory(RTCLink::Factory factory);

    // Observed properties.
    bool isRunning() const { return isRunning_; }
    // The guest as a person can check it, in the language shown now: where it connects from, or
    // words saying the pairing server did not tell.
    QString clientDescription() const;
    const QDateTime& clientSince() const { return clientSince_; }
    bool clientViaRelay() const { return clientViaRelay_; }
    // In the language shown now.
    QString message() const;
    int wakeIntervalMinutes() const override { return wakeIntervalMinutes_.load(); }
    void setWakeIntervalMinutes(int minutes);
    bool allowsDirectLAN() const override { return allowsDirectLAN_.load(); }
    void setAllowsDirectLAN(bool allows);
    // The pairing server's bit-rate ceiling for a session it relays without a healthy direct pipe,
    // bit/s; 0 for none. Any thread; observers hear only of a change, on the main thread, but every
    // write has the session's services check the running rate against the ceiling again on the
    // server queue.
    qint64 tranRelay() const override { return tranRelay_.load(); }
    void setTranRelay(qint64 bitsPerSecond);
    int port() const { return port_.load(); }
    // The guest session, for the panel's figures and notes (main thread).
    const PhienKhach& guestSession() const { return phien_; }
    DeviceIdentity& identity() { return identity_; }

    // What the application hears; on the main thread, before `start`.
    void setEvents(StreamServerEvents events);
    // What the pairing link lends the sessions; any thread. Read on the server queue.
    void setPairing(StreamServerPairing pairing);
    // Services that handle their own message types; added before `start`. They reach the server
    // through the `SessionHost` it is to them.
    void addService(std::shared_ptr<SessionService> service) { services_.add(std::move(service)); }

    // The server queue: the thread a relayed connection is handed over on, and where the services
    // run their timers and follow-ups.
    const SerialQueue& queue() const override { return queue_; }

signals:
    void isRunningChanged();
    void clientDescriptionChanged();
    void clientSinceChanged();
    void clientViaRelayChanged();
    void messageChanged();
    void wakeIntervalMinutesChanged();
    void allowsDirectLANChanged();
    void tranRelayChanged();
    void portChanged();

private:
    // SessionHost, for the services; on the server queue unless said otherwise.
    LinkState& linkState() override { return phien_; }
    // Also PictureRequests::Owner.
    ScreenEncoder& encoder() override { return phien_.encoder(); }
    SessionService* serviceFor(Type type) const override { return services_.serviceFor(type); }
    // The services hear of the viewer's link profile.
    void linkProfileApplied(const LinkProfile& profile, const Ptr& connection) override;
    // The encoder configuration the session wants; any thread.
    ScreenEncoderConfig desiredConfig() const override;
    void setDesiredConfig(const ScreenEncoderConfig& config) override;
    // Who the server serves: the guest, its relayed connection, and the bytes its data channel holds.
    Ptr guest() const override { return sessions_.guest(); }
    Ptr relayConnection() const override { return sessions_.relay(); }
    std::optional<quint64> rtcBufferedAmount() const override;
    // The identity as the handshake uses it; any thread.
    HostCredentials credentials() const override;
    // Shows a text in the observed `message`. Any thread.
    void publishMessage(const UserText& text) override;
    // Runs a task on the server object's thread (the main thread): at once when called there.
    void onMain(std::function<void()> task) override;
    void onMainAfter(std::chrono::milliseconds delay, std::function<void()> task) override;
    // Queues a message to one connection, sealed once it has keys. Any thread.
    void send(Type type, QByteArray payload, const Ptr& connection) override;
    void sendHello() override { sessionStart_.sendHello(); }
    QString describePeer(const net::SessionConnection& connection) const override;
    // Ends the guest's session; `pathLabel` is the path it took, when its roles are already gone.
    void endSession(const std::optional<QString>& pathLabel = std::nullopt) override;
    void endGuestSession() override;
    QString sessionPathLabel() const override;
    QDateTime now() const override { return clock_(); }
    Ptr directConnection() const override { return acceptance_.bridge(); }
    std::optional<DirectPipe::Health> directPipeHealth() const override;
    void updatePacing(qint64 bitsPerSecond) override;
    void updateParity(bool on) override;

    // Admission::Owner, on the server queue.
    void abandonHandshake(const Ptr& connection) override;
    void raiseGuessingAlarm(int recent, bool notifyApplication) override;
    // Named as the card names a viewer; the note holds while the session it was refused for runs.
    void showRefusal(const net::SessionConnection& connection) override;
    int viewerLimit() const override;
    // Ends the guest's session for a new guest's, which begins at once: the capture runs on for it
    // rather than stopping only to start again, and the panel goes from the one guest to the next.
    void handOverSession(bool sameViewer) override;
    void sessionBegins(const Ptr& connection) override;
    // Acceptance::Owner, on the server queue.
    void publishRejection(const UserText& text) override;
    // SessionStart::Owner, on the server queue.
    void resumeAdaptation() override;
    // The services hear of a session's start and of the tick.
    void startServices(const Ptr& connection) override;
    void adaptationTick() override;
    void reportEncoderError(const UserText& text) override;
    // RtcUpgrade::Owner.
    QString stunServer() const override;
    void channelOpened(const Ptr& connection) override;
    void channelData(const QByteArray& bytes, const Ptr& connection) override;
    void channelClosed(const Ptr& connection) override;
    void reachedItself(const Ptr& connection) override;
    // What the door's parts work on; the server keeps it, so that neither part holds it for the other.
    DoorTables doorTables() { return {handshakes_, guard_, knownViewers_, sessions_}; }
    // The application hears of the guest that arrived.
    void announceGuest(const Ptr& connection);
    // The connection's session moved onto its WebRTC data channel or back onto the relay: when it
    // is the guest's, the observed path follows.
    void guestPathChanged(const Ptr& connection);

    void setIsRunning(bool running);
    void setMessage(const UserText& text);
    // The session a caller was refused for is over: this computer is no longer controlled by it.
    void dropBusyRefusal();
    void setClient(const UserText& description, const QDateTime& since, bool viaRelay);
    // The connection's viewer as the panel names it. Server queue.
    UserText viewerName(const net::SessionConnection& connection) const;
    // The parts of ending a session: the pairing server hears how it went; then everything but
    // the capture stops.
    void reportSessionQuality(const std::optional<QString>& pathLabel);
    // Stops what runs for a session but the capture; `closeSession` also clears the guest.
    void stopSessionParts();
    void closeSession();
    // The pairing server carries the connection's session: it came relayed and its frames have
    // not moved onto an open data channel.
    bool carriedByRelay(const net::SessionConnection& connection) const;

    ServerListener::Events listenerEvents();
    void teardown();
    // Reads the identity again; on the main thread.
    void refreshCredentials();

    const Timing timing_;
    const Clock clock_;
    DeviceIdentity identity_;
    PhienKhach phien_;
    // The tables the parts work on; the first holds every connection from its acceptance to its
    // clean-up, which the receive path takes and lets go of.
    ReceivePath::OpenConnections openConnections_;
    SessionRegistry sessions_;
    RtcLinks rtcLinks_;
    Handshakes handshakes_;
    GuessingGuard guard_;
    KnownViewers knownViewers_;
    ServiceTable services_;
    mutable QMutex configLock_;
    ScreenEncoderConfig cauHinhMongMuon_;
    mutable QMutex credentialsLock_;
    HostCredentials credentials_;

    // Main thread.
    bool isRunning_ = false;
    QDateTime clientSince_;
    bool clientViaRelay_ = false;
    UserText message_;
    UserText clientDescription_;

    // Any thread.
    std::atomic<int> wakeIntervalMinutes_ = 0;
    std::atomic<bool> allowsDirectLAN_ = true;
    std::atomic<qint64> tranRelay_ = 0;
    std::atomic<quint16> port_ = defaultPort;
    std::atomic<bool> wantsToRun_ = false;
    std::atomic<bool> wantsListener_ = false;

    // Main thread.
    StreamServerEvents events_;

    // Server queue.
    StreamServerPairing pairing_;
    std::optional<QDateTime> sessionBegan_;
    CallerAddresses callerAddresses_;
    // What the next guest announced is to the session a hand-over ended: none ended, that
    // session moving onto another path, or another viewer's taking its place.
    enum class Succession { none, pathMove, takeOver };
    Succession succession_ = Succession::none;

    Acceptance acceptance_;
    ReceivePath receivePath_;
    RtcUpgrade rtcUpgrade_;
    Admission admission_;
    MessageDispatcher dispatcher_;
    SessionStart sessionStart_;
    ServerListener listener_;

    // The queues go first, with the tasks that use the rest.
    SendPath sendPath_;
    SerialQueue queue_{QString(queueLabel), SerialQueue::Latency::interactive};

    // What the tests and benchmarks read of its bookkeeping, and the few states they set.
    friend class test::ServerProbe;
};

} // namespace ryn
