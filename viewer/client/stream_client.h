#pragma once

#include "pairing/relay_dialer.h"
#include "platform/net/session_connection.h"
#include "protocol/session/app_list.h"
#include "protocol/session/cursor_kind.h"
#include "protocol/session/stream_message.h"
#include "protocol/store/user_text.h"
#include "viewer/client/bo_dem_jitter.h"
#include "viewer/client/connect_attempt.h"
#include "viewer/client/file_sender.h"
#include "viewer/client/host_messages.h"
#include "viewer/client/quality_mode.h"
#include "viewer/client/report_window.h"
#include "viewer/client/session_reader.h"
#include "viewer/client/session_sender.h"
#include "viewer/client/stats_line.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ryn {

class DirectPipe;
class IconCache;
class L10n;
class LocalListener;
class SerialQueue;
class UDPSocket;
class UserDefaults;
class VideoDisplayLayer;
class VideoPlayer;
class VideoReceiver;
class X11Clipboard;

// The time limits of the client's attempts and of a running session.
struct StreamClientTimes {
    double probeSeconds = 1.5; // the public-address probe before a call
    std::chrono::milliseconds ticket{12000};
    std::chrono::milliseconds lanAttempt{1500};
    std::chrono::milliseconds waitRecall{30000}; // calling a sleeping host again
    std::chrono::milliseconds waitRetry{5000};   // after a wait that ended without the host
    std::chrono::milliseconds reconnect{2000};
    std::chrono::milliseconds refreshCheck{1500};
    std::chrono::milliseconds tick{500};
    double frameWatchdogSeconds = 3.0; // a key frame is asked for after this long without one
    std::chrono::milliseconds clipboardPoll{1500};
    SessionSenderTimes send;
};

// What a client works with; each absent one is the process's shared instance.
struct StreamClientServices {
    UserDefaults* defaults = nullptr;
    L10n* l10n = nullptr;
    IconCache* icons = nullptr;
    // The pairing server; without one, machines can only be dialled by address.
    std::shared_ptr<RelayDialer> dialer;
    // The desktop's clipboard; without one, no clipboard text is exchanged.
    std::shared_ptr<X11Clipboard> clipboard;
    StreamClientTimes times;
};

// The controlling machine's session with one host, one per remote-screen window.
//
// Threads. The observable state lives on the main thread. The receive queue
// "ryndo.stream.client" owns the session's path: connection attempts and their state handlers,
// reads, the handshake, the host's messages and the timers; its changes reach the main thread
// through queued calls. The send queue "ryndo.remote.send" owns the send path (SessionSender).
// Every attempt has a generation: work of an attempt holds the client weakly and does nothing once
// the client is gone or a newer attempt began; `wantsConnection` stops every restart.
//
// Made by create(); the window calls disconnect() before it lets go.
class StreamClient : public QObject, public std::enable_shared_from_this<StreamClient>, public FileSendLink {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString linkNote READ linkNote NOTIFY linkNoteChanged)
    Q_PROPERTY(bool needsPasscode READ needsPasscode NOTIFY needsPasscodeChanged)
    Q_PROPERTY(QDateTime wakeAt READ wakeAt NOTIFY wakeAtChanged)
    Q_PROPERTY(QSizeF remoteSize READ remoteSize NOTIFY remoteSizeChanged)
    Q_PROPERTY(qint64 displayCount READ displayCount NOTIFY displayCountChanged)
    Q_PROPERTY(qint64 currentDisplay READ currentDisplay NOTIFY currentDisplayChanged)
    Q_PROPERTY(QString focusedApp READ focusedApp NOTIFY focusedAppChanged)
    Q_PROPERTY(QString stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(double rttMs READ rttMs NOTIFY rttMsChanged)
    Q_PROPERTY(double jitterMs READ jitterMs NOTIFY jitterMsChanged)
    Q_PROPERTY(qint64 remoteFps READ remoteFps NOTIFY remoteFpsChanged)
    Q_PROPERTY(double lastFrameAt READ lastFrameAt NOTIFY lastFrameAtChanged)

public:
    enum class State { idle, connecting, connected, failed };
    Q_ENUM(State)

    using Times = StreamClientTimes;
    using Services = StreamClientServices;
    using Connection = net::SessionConnection;

    static std::shared_ptr<StreamClient> create(Services services = {});
    ~StreamClient() override;

    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    // Observable state, main thread.
    State state() const { return state_; }
    // The text of the connection's state, in the language shown now.
    QString message() const { return message_.in(l10n_); }
    const QString& linkNote() const { return linkNote_; }
    bool needsPasscode() const { return needsPasscode_; }
    QDateTime wakeAt() const { return wakeAt_.value_or(QDateTime()); }
    const RelayDialer::HostState& hostState() const { return hostState_; }
    QualityMode qualityMode() const { return qualityMode_; }
    BoDemJitter::CheDo cheDoMuot() const { return cheDoMuot_; }
    QSizeF remoteSize() const { return remoteSize_; }
    qint64 displayCount() const { return displayCount_; }
    qint64 currentDisplay() const { return currentDisplay_; }
    const QString& focusedApp() const { return focusedApp_; }
    QString stats() const { return stats_.in(l10n_); }
    double rttMs() const { return rttMs_; }
    double jitterMs() const { return jitterMs_; }
    qint64 remoteFps() const { return remoteFps_; }
    // Media time at which the last picture was handed to the display layer; 0 before the first
    // and after the session ended.
    double lastFrameAt() const { return lastFrameAt_; }
    CursorKind::Kind cursorKind() const { return cursorKind_; }
    const std::vector<AppRoster::Entry>& apps() const { return apps_; }
    const std::vector<AppRoster::Entry>& installedApps() const { return installedApps_; }

    // The window's callbacks, main thread; set once after creation. `onWakeInfo` hears the host's
    // hardware address, its local address and its wake interval from a description that has them;
    // `onKicked` runs after the host ended the session.
    void setOnWakeInfo(std::function<void(const QString& mac, const QString& lan, qint64 wakeEvery)> callback);
    void setOnKicked(std::function<void()> callback);

    // The user's choices, main thread. Every assignment is stored, also of the current value; a new
    // quality mode also goes to the host.
    void setQualityMode(QualityMode mode);
    void setCheDoMuot(BoDemJitter::CheDo cheDo);

    // The video view's layer, held weakly: the host's pictures play into it, from a key frame asked
    // for at once. Main thread.
    void setDisplayLayer(std::weak_ptr<VideoDisplayLayer> layer);

    // Takes the host's pictures in place of the client's own player (tests, benchmarks).
    // Installed once, before connecting.
    void setVideoReceiver(std::shared_ptr<VideoReceiver> receiver);
    // The client's own player, for a receiver that watches the pictures on their way to it.
    const std::shared_ptr<VideoPlayer>& videoPlayer() const { return player_; }

    // Dials a host by its machine ID through the pairing server. Main thread.
    void connect(const QString& id, const QString& passcode);
    // Dials a host at a known address, with the machine ID and passcode its handshake binds (the ID
    // is empty for a host that has none from a pairing server). Main thread.
    void connectDirect(const QString& host, quint16 port, const QString& id, const QString& passcode);
    // Dials the last target again. Main thread.
    void redial();
    // Ends the session for good; nothing restarts it. Main thread.
    void disconnect();
    // Asks for the picture again; dials again when none comes within the check time. Main thread.
    // True when the session was down and the client dialled again at once.
    bool refreshVideo();
    // A picture was shown: the statistics line may be due. Main thread.
    void frameShown();

    // Any thread. Input is batched, everything else leaves at once; nothing leaves before the
    // handshake.
    void send(StreamMessage::Type type, const QByteArray& payload = {});
    void sendImmediately(StreamMessage::Type type, const QByteArray& payload = {});
    // A message that a codec of protocol/session writes (`input::KeyEvent{code, true}`).
    template <TypedPayload Message>
    void send(const Message& message)
    {
        send(Message::type, message.encode());
    }
    void flushInput();
    void sendLinkProfile();

    // The window's input, main thread.
    void sendMouseMove(float x, float y);
    void sendScroll(float dx, float dy);
    void updateViewWidth(int width);
    void setModifiers(quint8 modifiers);
    // A whole key press with these modifiers held, then the window's own modifiers again.
    void pressKey(quint16 code, quint8 modifiers);

    // Sends a file to the host, in the background; false, sending nothing, unless the session is
    // connected and the file opens for reading. The transfer belongs to this session and stops,
    // unfinished, when it ends. Main thread; the reports come on the main thread.
    bool sendFile(const QString& path, FileSender::Report report = {});

    // Frames handed to the connection whose writes are not done. Any thread.
    int pendingWrites() const override { return sender_->pendingWrites(); }
    int generation() const { return generation_.load(); }
    // A transfer's message, while its session (the generation it began in) lasts. Any thread.
    bool sendInSession(quint64 session, StreamMessage::Type type, const QByteArray& payload) override;

signals:
    void stateChanged();
    void messageChanged();
    void linkNoteChanged();
    void needsPasscodeChanged();
    void wakeAtChanged();
    void remoteSizeChanged();
    void displayCountChanged();
    void currentDisplayChanged();
    void focusedAppChanged();
    void statsChanged();
    void rttMsChanged();
    void jitterMsChanged();
    void remoteFpsChanged();
    void lastFrameAtChanged();
    void cursorKindChanged();
    void appsChanged();
    void hostStateChanged();
    void qualityModeChanged();
    void cheDoMuotChanged();

private:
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
    };

    // What a punch's stop check reads, apart from the client: the punch's thread holds these,
    // never the client, so the client's end never comes on that thread.
    struct PunchFacts {
        std::atomic<bool> wantsConnection{false};
        std::atomic<int> generation{0};
        std::atomic<bool> thoiDucLo{false};
        std::atomic<bool> hasDirectPipe{false};
    };

    explicit StreamClient(Services services);

    Dial dial() const;
    void setDial(Dial dial);

    // Main thread.
    void onMain(std::function<void()> task);
    void setState(State state);
    void setMessage(const UserText& message);
    void showFailure(const UserText& text);
    void showLinkUp(const UserText& text);
    void refreshLinkNote();
    void applyHostState(const RelayDialer::HostState& report);
    void markConnected();
    void handleAuthFailed();
    void applyHello(const HostMessages::Hello& hello);
    void handleKicked(const UserText& text);
    void startClipboardWatch();
    void stopClipboardWatch();
    void sendClipboard();
    void applyRemoteClipboard(const QString& text);

    // Receive queue: attempts and paths.
    bool isCurrent(int generation) const;
    std::function<bool()> currentCheck(int generation) const;
    template <typename F>
    void later(std::chrono::milliseconds delay, int generation, F task);
    void resetSession();
    // Lets go of the path in use (its connection, the bytes read from it, the way out to it) and of
    // any path it was leaving.
    void dropPath();
    void startDirect(const DirectTarget& target);
    void dialRelay(int generation);
    void handleTicket(const RelayDialer::TicketResult& result, int generation);
    void attemptLan(const RelayDialer::Ticket& ticket, int generation);
    void fallBackToRelay(const QString& session);
    void connectViaRelayPipe(const QString& session, int generation);
    void relayJoinEnded(const RelayDialer::JoinResult& result, int generation);
    void relayPipeStateChanged(const Connection::Ptr& connection, Connection::State state, const QString& error);
    void waitForHost(int generation, const UserText& text);
    void wakeWaitEnded(RelayDialer::WaitEnd end, int generation);
    void scheduleWaitRecall(int generation);
    // The step shown once a path to the host is up, before the host greets.
    static UserText linkUpText();
    void adopt(Connection::Ptr connection, const UserText& text);
    // The session's messages go out on `connection` from now on.
    void pointSenderAt(const Connection::Ptr& connection);
    void transportReady(const UserText& text);
    void scheduleReconnect(int generation);
    void reconnect(int generation);

    // The hole punch and the direct pipe's loopback bridge (stream_client_punch.cpp).
    void startPunchFromTicket(const RelayDialer::Ticket& ticket, int generation);
    static bool punchShouldStop(const PunchFacts& facts, int generation);
    // On the punch's thread.
    void startLocalBridge(const QString& peer, const std::shared_ptr<UDPSocket>& socket, int generation);
    void connectLocalBridge(int generation, quint16 port, const std::shared_ptr<DirectPipe>& pipe,
                            const std::shared_ptr<LocalListener>& listener);
    static void finishBridgeAttempt(const std::shared_ptr<DirectPipe>& pipe,
                                    const std::shared_ptr<LocalListener>& listener);
    // The bridge's connection takes the session over; a session running on another path keeps
    // that path as the one it is leaving.
    void moveOntoBridge(Connection::Ptr connection);
    void readLeavingPath(Connection::Received received);
    // The handshake's answer goes out on the new path: the session cannot go back any more.
    void leaveForGood();
    // The new path ended: true when the session went back to the path it was leaving.
    bool returnToLeavingPath();
    void dropLeavingPath();
    // Stores a new direct pipe and listener (none at `disconnect` and the client's end) and closes
    // the ones before.
    void replaceDirectPath(std::shared_ptr<DirectPipe> pipe, std::shared_ptr<LocalListener> listener);

    // Receive queue: the session.
    void armReceive();
    void armReceive(const Connection::Ptr& connection, SessionReader& reader);
    void receiveLoop(const Connection::Ptr& connection, Connection::Received received);
    bool readFrames();
    void connectionEnded();
    void handleMessage(const StreamMessage::Frame& message);
    void handleHostMessage(const StreamMessage::Frame& message);
    void answerChallenge(const QByteArray& payload);
    void pinHostKey(const QByteArray& key);
    void stopSession();
    // Whether the transfer begun in that session may still send.
    bool inSession(quint64 session) const;
    void receivedFrame(const QByteArray& payload);
    void readHello(const QByteArray& payload);
    void armTick(int generation, quint64 chain);
    void tick(int generation, quint64 chain);

    void onSendQueue(std::function<void(SessionSender&)> task);

    UserDefaults& defaults_;
    L10n& l10n_;
    IconCache& icons_;
    const std::shared_ptr<RelayDialer> dialer_;
    const Times times_;
    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<SerialQueue> sendQueue_;
    std::shared_ptr<SessionSender> sender_;
    // The client's own video, and where the host's pictures go: the player unless replaced.
    std::shared_ptr<VideoPlayer> player_;
    std::shared_ptr<VideoReceiver> video_;

    // Main thread.
    State state_ = State::idle;
    UserText message_;
    QString linkNote_;
    bool viaServer_ = false;
    bool needsPasscode_ = false;
    std::optional<QDateTime> wakeAt_;
    RelayDialer::HostState hostState_;
    QualityMode qualityMode_;
    BoDemJitter::CheDo cheDoMuot_;
    quint8 modifiers_ = 0;
    QSizeF remoteSize_;
    qint64 displayCount_ = 1;
    qint64 currentDisplay_ = 0;
    QString focusedApp_;
    UserText stats_;
    double rttMs_ = 0;
    double jitterMs_ = 0;
    qint64 remoteFps_ = 30;
    double lastFrameAt_ = 0;
    CursorKind::Kind cursorKind_ = CursorKind::arrow;
    std::vector<AppRoster::Entry> apps_;
    std::vector<AppRoster::Entry> installedApps_;
    std::function<void(const QString&, const QString&, qint64)> onWakeInfo_;
    std::function<void()> onKicked_;
    const std::shared_ptr<X11Clipboard> clipboard_;
    std::unique_ptr<QTimer> clipboardTimer_;
    QString lastClipboard_;
    qint64 lastPasteboardChange_ = -1;

    const std::shared_ptr<PunchFacts> punchFacts_ = std::make_shared<PunchFacts>();

    // Any thread.
    mutable QMutex dialLock_;
    Dial dial_;
    std::atomic<bool>& wantsConnection_ = punchFacts_->wantsConnection;
    // Raised by the user's every dial and disconnect (see onMain).
    std::atomic<quint64> userDial_{0};
    std::atomic<int>& generation_ = punchFacts_->generation;
    std::atomic<int> beRongXem_{0};
    std::atomic<QualityMode> profileMode_;

    // Receive queue.
    Connection::Ptr conn_;
    std::vector<std::weak_ptr<ConnectAttempt>> attempts_; // TCP attempts that may still be running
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
    // Read by the punch's thread too.
    std::atomic<bool>& thoiDucLo_ = punchFacts_->thoiDucLo;
    bool connected_ = false; // the host's first sealed hello came on this path
    // The call's session while the path is the ticket's LAN connection and no hello came on it.
    QString lanSession_;
    // The host closed this call's LAN connection before its hello; raised until the user dials.
    bool lanRefused_ = false;
    quint64 recallEpoch_ = 0;
    quint64 tickChain_ = 0; // the running tick's, raised by every path adopted
    std::shared_ptr<RelayDialer::Request> cancelWait_;
    ReportWindow report_;
    double lastRttMs_ = 0;
    double lastJitterMs_ = 0;
    quint64 ptsMoiNhat_ = 0;
    double lastArrivalAt_ = 0;
    double connectedAt_ = 0;
    qint64 hostFps_ = 30;

    // The direct pipe of the last punch and its loopback listener, kept until the next bridge or
    // `disconnect` (not by resetSession). Set on a punch's thread, read by every punch.
    mutable QMutex directLock_;
    std::shared_ptr<DirectPipe> directPipe_;
    std::shared_ptr<LocalListener> directListener_;

    // Counted on the receive queue, shown from the main thread.
    StatsLine statsLine_;
};

} // namespace ryn
