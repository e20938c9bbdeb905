/*
 * Runs the host's session server. Calls from the main thread or any other thread are posted onto
 * the server queue, where the acceptance, admission, receive, dispatch, session-start and RTC
 * parts do the work and call back into this object as their owner. Anything observable is posted
 * back to the main thread with onMain before a property changes, and session events fan out to
 * every registered service through tellAll. A session ends in one of two ways: endSession stops
 * the encoder and clears the guest, while handOverSession keeps the capture running and records in
 * succession_ how the next announceGuest presents the new guest. stop runs teardown synchronously
 * on the server queue, so connections, links and handshakes are gone before its main-thread update
 * is posted.
 */
#include "host/server/stream_server.h"

#include "base/main_thread.h"
#include "base/stream_log.h"
#include "protocol/session/kick_reason.h"
#include "protocol/store/l10n.h"

#include <QHostAddress>
#include <QTimer>

namespace ryn {

namespace {

// Message key of the busy refusal. dropBusyRefusal compares message_'s key against it, so only
// this note is cleared when a session ends.
const QString busyRefusal = QStringLiteral("client.refused.busy");

// A host address as text, without an IPv6 scope.
QString hostText(const QHostAddress& address)
{
    const QString text = address.toString();
    // Cuts at the first '%', so a scoped text such as fe80::1%eth0 becomes fe80::1, which lets
    // describePeer match ::1 exactly.
    const qsizetype scope = text.indexOf(QLatin1Char('%'));
    return scope < 0 ? text : text.left(scope);
}

} // namespace

// Members are built in the header's declaration order, not this list's order. The parts are handed
// references to sendPath_ and queue_, which are declared, and so built, after them. guard_ is
// built from the timing argument rather than from timing_.
StreamServer::StreamServer(CaptureSource* capture, Timing timing, Clock clock, const Seam& seam, QObject* parent)
    : QObject(parent)
    , timing_(timing)
    , clock_(std::move(clock))
    , phien_(capture, queueLabel)
    , guard_(timing.guessing)
    , acceptance_(*this, queue_, timing_, doorTables(), admission_, receivePath_, sendPath_)
    , receivePath_(*this, queue_, {openConnections_, handshakes_, sessions_, rtcLinks_}, dispatcher_)
    , rtcUpgrade_(*this, queue_, timing_, rtcLinks_, sendPath_)
    , admission_(*this, queue_, timing_, doorTables(), rtcLinks_, {sendPath_, phien_})
    , dispatcher_(*this, queue_, sessions_, {admission_, rtcUpgrade_, sendPath_, phien_})
    , sessionStart_(*this, queue_, timing_, sendPath_, phien_)
    , listener_(queue_, timing.listenerRetryUnit, port_, wantsListener_, listenerEvents())
    , sendPath_(sessions_, rtcLinks_, phien_, {}, seam.videoSent)
{
    // Seeds the guessing guard with the wrong codes the seam has on record, each stamped with the
    // current clock time.
    for (const QString& peer : seam.wrongCodesOnRecord)
        guard_.recordWrongCode(peer, now());
    // The callback itself only posts a log line onto the server queue, where describePeer reads
    // the session tables. The backlog is shown in KiB, so 204800 unsent bytes reads as 200.
    sendPath_.setOnUnread([this](const Ptr& connection, qint64 unsent) {
        queue_.async([this, connection, unsent] {
            streamLog(describePeer(*connection)
                      + QStringLiteral(" không đọc những gì máy gửi — %1 KiB dồn lại chưa gửi được → ngắt").arg(unsent / 1024));
        });
    });
    // Any change to the identity's ID, passcode or tag rebuilds the cached credentials that the
    // handshake reads from other threads.
    connect(&identity_, &DeviceIdentity::idChanged, this, &StreamServer::refreshCredentials);
    connect(&identity_, &DeviceIdentity::passcodeChanged, this, &StreamServer::refreshCredentials);
    connect(&identity_, &DeviceIdentity::tagChanged, this, &StreamServer::refreshCredentials);
    // A language change re-emits both text properties, because message() and clientDescription()
    // render the stored UserText in the current language on every read.
    connect(&L10n::shared(), &L10n::langChanged, this, &StreamServer::messageChanged);
    connect(&L10n::shared(), &L10n::langChanged, this, &StreamServer::clientDescriptionChanged);
}

StreamServer::~StreamServer()
{
    // Stopping first tears down every connection on the server queue, before any encoder callback
    // is unhooked.
    stop();
    rtcUpgrade_.detach();
    ScreenEncoder& encoder = phien_.encoder();
    // Capture rebuilds still queued finish now, while the server queue their follow-ups go to and
    // the session start they greet from are alive; then those follow-ups run.
    encoder.gate().close();
    // The empty synchronous task returns only once the follow-ups the closing gate let through
    // have run on the server queue.
    queue_.sync([] {});
    // The encoder and audio callbacks into this object are cleared only after that drain.
    encoder.setOnParameters(nullptr);
    encoder.setOnFrame(nullptr);
    encoder.setOnError(nullptr);
    encoder.setShouldSkipFrame(nullptr);
    encoder.audio().setOnPacket(nullptr);
}

void StreamServer::setEvents(StreamServerEvents events)
{
    // Main thread only; the tasks that onMain runs read events_ without a lock.
    Q_ASSERT(onThreadOf(this));
    events_ = std::move(events);
}

void StreamServer::setPairing(StreamServerPairing pairing)
{
    // Assigned on the server queue, where pairing_ is read, so no read overlaps the move. Because
    // sync blocks the caller until the task is done, pairing can be captured by reference.
    queue_.sync([this, &pairing] { pairing_ = std::move(pairing); });
}

void StreamServer::refreshCredentials()
{
    // Builds the new credentials outside the lock and carries over a signing key already held, so
    // the identity is asked for its key only while none has been read.
    HostCredentials fresh{identity_.id(), identity_.passcode(), identity_.tag(), std::nullopt};
    {
        QMutexLocker lock(&credentialsLock_);
        fresh.signingKey = credentials_.signingKey;
    }
    // A key that cannot be read now is asked for again at the next refresh; meanwhile greetings
    // cannot be signed and connections are closed.
    if (!fresh.signingKey)
        fresh.signingKey = identity_.signingKey();
    // Locks again only to publish; credentials() hands out copies under the same lock.
    QMutexLocker lock(&credentialsLock_);
    credentials_ = std::move(fresh);
}

HostCredentials StreamServer::credentials() const
{
    QMutexLocker lock(&credentialsLock_);
    return credentials_;
}

void StreamServer::setRtcLinkFactory(RTCLink::Factory factory)
{
    queue_.sync([this, &factory] { rtcUpgrade_.setFactory(std::move(factory)); });
}

void StreamServer::acceptRelayConnection(const Ptr& connection, const QString& peerID)
{
    // Captures the connection and peer ID by value, so acceptance can run later on the server
    // queue.
    queue_.async([this, connection, peerID] { acceptance_.acceptRelayConnection(connection, peerID); });
}

void StreamServer::publishRejection(const UserText& text)
{
    onMain([this, text] { setMessage(text); });
}

void StreamServer::raiseGuessingAlarm(int recent, bool notifyApplication)
{
    // Logs at once on the calling thread. The message and the onDoMa callback go to the main
    // thread, and the callback runs only when notifyApplication is set and a handler is installed.
    streamLog(QStringLiteral("cảnh báo: %1 lần sai mã trong 10 phút — đang bị dò").arg(recent));
    onMain([this, recent, notifyApplication] {
        setMessage(UserText(QStringLiteral("client.guessing"), {QString::number(recent)}));
        if (notifyApplication && events_.onDoMa)
            events_.onDoMa(recent);
    });
}

void StreamServer::showRefusal(const net::SessionConnection& connection)
{
    // The viewer's name is built here on the server queue, where sessions_ and callerAddresses_
    // are read; only the finished text moves to the main thread.
    onMain([this, refusal = UserText(busyRefusal, QList<UserText>{viewerName(connection)})] { setMessage(refusal); });
}

void StreamServer::abandonHandshake(const Ptr& connection)
{
    acceptance_.abandonHandshake(connection);
}

int StreamServer::viewerLimit() const
{
    // At least one viewer: a missing callback gives 1, and a callback returning 0 or less is
    // raised to 1.
    return std::max(pairing_.tranNguoiXem ? pairing_.tranNguoiXem() : 1, 1);
}

void StreamServer::resumeAdaptation()
{
    Q_ASSERT(queue_.isCurrent());
    services_.tellAll([](SessionService& service) { service.captureRuns(); });
}

QString StreamServer::stunServer() const
{
    return pairing_.layStun ? pairing_.layStun() : QString();
}

void StreamServer::channelOpened(const Ptr& connection)
{
    // A newly opened data channel asks the encoder for a key frame, then rechecks whether the
    // guest's observed path has left the relay.
    phien_.encoder().requestKeyFrame();
    guestPathChanged(connection);
}

void StreamServer::channelData(const QByteArray& bytes, const Ptr& connection)
{
    receivePath_.receiveRTCData(bytes, connection);
}

void StreamServer::channelClosed(const Ptr& connection)
{
    // After the channel's clean-up, the guest's observed path is rechecked so it can follow the
    // connection back.
    receivePath_.rtcClosedCleanup(connection);
    guestPathChanged(connection);
}

void StreamServer::reachedItself(const Ptr& connection)
{
    acceptance_.refuseSelfConnection(connection);
}

void StreamServer::sessionBegins(const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    // Order matters here: the client-message stamp, then the announcement (which resets the sent
    // figures unless the session moved), then the session's start itself.
    phien_.stampClientMessage(now());
    announceGuest(connection);
    sessionStart_.beginSession(connection);
}

void StreamServer::reportEncoderError(const UserText& text)
{
    publishMessage(text);
}

void StreamServer::publishMessage(const UserText& text)
{
    onMain([this, text] { setMessage(text); });
}

ScreenEncoderConfig StreamServer::desiredConfig() const
{
    // Guarded because desiredConfig may be called from any thread; callers get a copy.
    QMutexLocker lock(&configLock_);
    return cauHinhMongMuon_;
}

void StreamServer::setDesiredConfig(const ScreenEncoderConfig& config)
{
    QMutexLocker lock(&configLock_);
    cauHinhMongMuon_ = config;
}

void StreamServer::onMain(std::function<void()> task)
{
    runOn(this, std::move(task));
}

void StreamServer::onMainAfter(std::chrono::milliseconds delay, std::function<void()> task)
{
    // The timer is tied to this object, so Qt drops the task if the server is destroyed before it
    // fires.
    QTimer::singleShot(delay, this, std::move(task));
}

std::optional<DirectPipe::Health> StreamServer::directPipeHealth() const
{
    // Empty when the pairing link lent no health callback.
    return pairing_.sucKhoeOngThang ? pairing_.sucKhoeOngThang() : std::nullopt;
}

void StreamServer::updatePacing(qint64 bitsPerSecond)
{
    if (pairing_.capNhatPacing)
        pairing_.capNhatPacing(bitsPerSecond);
}

void StreamServer::updateParity(bool on)
{
    if (pairing_.capNhatChanLe)
        pairing_.capNhatChanLe(on);
}

void StreamServer::setPort(quint16 port)
{
    // exchange stores and compares in one step, so the signal is emitted only for an actual
    // change, on the calling thread.
    if (port_.exchange(port) != port)
        emit portChanged();
}

void StreamServer::setWakeIntervalMinutes(int minutes)
{
    if (wakeIntervalMinutes_.exchange(minutes) != minutes)
        emit wakeIntervalMinutesChanged();
}

void StreamServer::setAllowsDirectLAN(bool allows)
{
    if (allowsDirectLAN_.exchange(allows) != allows)
        emit allowsDirectLANChanged();
}

void StreamServer::setTranRelay(qint64 bitsPerSecond)
{
    // The signal is posted to the main thread because this may run on any thread. The services are
    // told on the server queue even when the value is unchanged.
    if (tranRelay_.exchange(bitsPerSecond) != bitsPerSecond)
        onMain([this] { emit tranRelayChanged(); });
    queue_.async([this] { services_.tellAll([](SessionService& service) { service.relayCeilingWritten(); }); });
}

void StreamServer::setIsRunning(bool running)
{
    Q_ASSERT(onThreadOf(this));
    // isRunning_ is main-thread state, so a plain std::exchange is enough.
    if (std::exchange(isRunning_, running) != running)
        emit isRunningChanged();
}

QString StreamServer::message() const
{
    return message_.in(L10n::shared());
}

void StreamServer::setMessage(const UserText& text)
{
    Q_ASSERT(onThreadOf(this));
    if (std::exchange(message_, text) != text)
        emit messageChanged();
}

void StreamServer::dropBusyRefusal()
{
    // Only the busy refusal is cleared; a listener error or guessing alarm stays shown.
    if (message_.key() == busyRefusal)
        setMessage({});
}

QString StreamServer::clientDescription() const
{
    return clientDescription_.in(L10n::shared());
}

void StreamServer::setClient(const UserText& description, const QDateTime& since, bool viaRelay)
{
    Q_ASSERT(onThreadOf(this));
    // Each of the three parts emits its own signal only when it changed, so a path move alone does
    // not touch clientSince.
    if (!(description == clientDescription_)) {
        clientDescription_ = description;
        emit clientDescriptionChanged();
    }
    if (since != clientSince_) {
        clientSince_ = since;
        emit clientSinceChanged();
    }
    if (std::exchange(clientViaRelay_, viaRelay) != viaRelay)
        emit clientViaRelayChanged();
}

void StreamServer::startServices(const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    services_.tellAll([&connection](SessionService& service) { service.sessionStarted(connection); });
}

void StreamServer::linkProfileApplied(const LinkProfile& profile, const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    services_.tellAll([&](SessionService& service) { service.linkProfileApplied(profile, connection); });
}

void StreamServer::adaptationTick()
{
    Q_ASSERT(queue_.isCurrent());
    services_.tellAll([](SessionService& service) { service.adaptationTick(); });
}

void StreamServer::start(bool listens)
{
    Q_ASSERT(onThreadOf(this));
    // wasRunning tells a first start from a repeat; only a first start refreshes the credentials
    // and logs the identity.
    const bool wasRunning = wantsToRun_.exchange(true);
    if (!wasRunning) {
        refreshCredentials();
        // Logs the device ID, or a placeholder text while the identity has none.
        streamLog(QStringLiteral("danh tính máy: ID ") + (identity_.id().isEmpty() ? QStringLiteral("chưa có") : identity_.id()));
    }
    // A repeat start with the same listening choice does nothing. A first start always goes on, so
    // start(false) still closes the port and clears isRunning.
    if (wantsListener_.exchange(listens) == listens && wasRunning)
        return;
    if (listens) {
        // The listener opens on the server queue; isRunning becomes true only when its opened
        // event reaches the main thread.
        queue_.async([this] { listener_.open(); });
        return;
    }
    streamLog(QStringLiteral("không mở cổng nghe: chỉ nhận phiên máy chủ ghép nối chuyển tới"));
    // After any report of the listener's that is still on its way to the main thread.
    queue_.async([this] {
        listener_.close();
        // Posted from the server queue after the close, so it lands on the main thread after any
        // opened or failed report queued earlier.
        onMain([this] {
            setIsRunning(false);
            setMessage({});
        });
    });
}

ServerListener::Events StreamServer::listenerEvents()
{
    ServerListener::Events events;
    // New sockets go straight to acceptance.
    events.connection = [this](QTcpSocket* socket) { acceptance_.handleNewConnection(socket); };
    events.opened = [this](std::optional<quint16> held) {
        // The listening port is read before posting to the main thread. A set held value yields
        // the portTaken message with held and the listening port; otherwise the message is
        // cleared.
        const quint16 port = listener_.listeningPort();
        onMain([this, held, port] {
            setIsRunning(true);
            setMessage(held ? UserText(QStringLiteral("client.portTaken"), {QString::number(*held), QString::number(port)})
                            : UserText());
        });
    };
    events.failed = [this](const QString& error) {
        onMain([this, error] {
            setIsRunning(false);
            setMessage(UserText(QStringLiteral("client.serverError"), {error}));
        });
    };
    return events;
}

void StreamServer::stop()
{
    // Clearing wantsToRun_ makes the next start count as a first start again.
    wantsToRun_ = false;
    wantsListener_ = false;
    // The encoder is stopped from the calling thread, before the synchronous teardown on the
    // server queue.
    phien_.encoder().stop();
    queue_.sync([this] { teardown(); });
    onMain([this] {
        setIsRunning(false);
        dropBusyRefusal();
        // Clears the guest's description and start time but keeps clientViaRelay_ as it was.
        setClient({}, QDateTime(), clientViaRelay_);
    });
}

void StreamServer::teardown()
{
    Q_ASSERT(queue_.isCurrent());
    // Runs only inside stop's synchronous task on the server queue.
    sessionStart_.abandonArrival();
    phien_.stopAdaptTimer();
    services_.tellAll([](SessionService& service) { service.serverStopped(); });
    // Stopped means every connection is gone, the ones still in their handshake too.
    for (const Ptr& connection : sessions_.clear())
        connection->cancel();
    receivePath_.cancelAll();
    acceptance_.forgetBridge();
    // takeAll empties the link table before each link is closed; entries with no link are skipped.
    for (const RtcLinkEntry& entry : rtcLinks_.takeAll())
        if (entry.link)
            entry.link->close();
    listener_.close();
    handshakes_.clear();
    phien_.resetPending();
    sessionBegan_.reset();
    // Resetting succession_ keeps a hand-over from before the stop from shaping the next guest's
    // announcement.
    succession_ = Succession::none;
}

void StreamServer::setDirectPeer(const QString& peerID)
{
    queue_.async([this, peerID] { acceptance_.setDirectPeer(peerID); });
}

void StreamServer::setCallerAddress(const QString& peerID, const QString& address)
{
    queue_.async([this, peerID, address] { callerAddresses_.remember(peerID, address); });
}

void StreamServer::send(Type type, QByteArray payload, const Ptr& connection)
{
    sendPath_.send(type, std::move(payload), connection);
}

QString StreamServer::describePeer(const net::SessionConnection& connection) const
{
    // A relayed connection is named by its relay peer ID rather than by its address.
    if (const auto relayPeer = sessions_.relayPeerOf(&connection))
        return *relayPeer;
    const QString host = hostText(connection.peerAddress());
    // A hole-punched direct pipe reaches the listener over loopback.
    const std::optional<QString>& directPeer = acceptance_.directPeer();
    if ((host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")) && directPeer)
        return *directPeer;
    return host;
}

UserText StreamServer::viewerName(const net::SessionConnection& connection) const
{
    // A relayed caller, and the loopback bridge of a caller's direct pipe, are named where the
    // pairing link saw that caller: the server's name for it tells a person nothing.
    const auto relayPeer = sessions_.relayPeerOf(&connection);
    const std::optional<QString>& directPeer = acceptance_.directPeer();
    const QHostAddress address = connection.peerAddress();
    // isLoopback, unlike describePeer's text match, accepts any loopback address.
    if (relayPeer || (address.isLoopback() && directPeer)) {
        const auto seen = callerAddresses_.addressOf(relayPeer ? *relayPeer : *directPeer);
        // A remembered address is shown verbatim; a missing one gives the addressUnknown text.
        return seen ? UserText::verbatim(*seen) : UserText(QStringLiteral("client.viewer.addressUnknown"));
    }
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]").arg(address.toString())
                                                                            : address.toString();
    return UserText::verbatim(QStringLiteral("%1:%2").arg(host).arg(connection.peerPort()));
}

void StreamServer::announceGuest(const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    const bool viaRelay = carriedByRelay(*connection);
    const UserText name = viewerName(*connection);
    // succession_ is consumed here, so each hand-over shapes only the next announcement.
    const Succession succession = std::exchange(succession_, Succession::none);
    // What a session sent is its own: a new one counts from nothing, one that moved goes on.
    if (succession != Succession::pathMove)
        phien_.beginSentFigures();
    // The same moment feeds sessionBegan_ for the quality report and the panel's start time.
    const QDateTime since = now();
    sessionBegan_ = since;
    onMain([this, name, since, viaRelay, succession] {
        // The same viewer's session on another path goes on: it keeps its start, and only its path
        // is news.
        if (succession == Succession::pathMove && !clientDescription_.isEmpty()) {
            // Only a change between relayed and direct is reported. The description takes the new
            // connection's name while clientSince_ is kept.
            const bool pathChanged = viaRelay != clientViaRelay_;
            setClient(name, clientSince_, viaRelay);
            if (pathChanged && events_.onClientPathChanged)
                events_.onClientPathChanged(viaRelay);
            return;
        }
        // Another viewer's session, though it may be named as the one it ends: a session of its
        // own, and the one before it is over.
        const bool tookOver = succession == Succession::takeOver && !clientDescription_.isEmpty();
        dropBusyRefusal();
        setClient(name, since, viaRelay);
        if (events_.onClientArrived)
            events_.onClientArrived(name.in(L10n::shared()), viaRelay, tookOver);
        if (events_.onSessionChange)
            events_.onSessionChange(true);
    });
}

void StreamServer::guestPathChanged(const Ptr& connection)
{
    // Only the guest's connection moves the observed path; any other connection is ignored.
    if (!sessions_.isGuest(connection.get()))
        return;
    const bool viaRelay = carriedByRelay(*connection);
    onMain([this, viaRelay] {
        // Nothing is emitted when no guest is shown or the path did not change.
        if (clientDescription_.isEmpty() || viaRelay == clientViaRelay_)
            return;
        setClient(clientDescription_, clientSince_, viaRelay);
        if (events_.onClientPathChanged)
            events_.onClientPathChanged(viaRelay);
    });
}

bool StreamServer::carriedByRelay(const net::SessionConnection& connection) const
{
    // A relayed connection whose data channel is open counts as not carried by the relay.
    return sessions_.isRelayed(&connection) && !rtcLinks_.channelOpen(&connection);
}

void StreamServer::kickGuest()
{
    queue_.async([this] {
        const Ptr guest = sessions_.guest();
        if (!guest)
            return;
        // Read before releaseGuest, because sessionPathLabel compares the guest with the relay
        // connection.
        const QString peer = describePeer(*guest);
        const QString path = sessionPathLabel();
        // The Kicked message is queued first, and the viewer's links are dropped only after
        // timing_.kickClose.
        send(Kicked::type, Kicked {KickReason::byOwner}.encode(), guest);
        sessions_.releaseGuest();
        streamLog(QStringLiteral("chủ máy ngắt phiên của ") + peer);
        queue_.asyncAfter(timing_.kickClose, [this, guest] { rtcLinks_.dropViewer(guest); });
        // Passes the label read earlier, because the guest's role is already gone.
        endSession(path);
    });
}

QString StreamServer::sessionPathLabel() const
{
    // A healthy direct pipe gives p2p whatever the connection kind. Otherwise a guest that is the
    // relay connection gives ws, and any other guest gives lan.
    if (pairing_.sucKhoeOngThang && pairing_.sucKhoeOngThang())
        return QStringLiteral("p2p");
    return sessions_.guest() == sessions_.relay() ? QStringLiteral("ws") : QStringLiteral("lan");
}

std::optional<quint64> StreamServer::rtcBufferedAmount() const
{
    const Ptr guest = sessions_.guest();
    // Empty when there is no guest.
    return guest ? rtcLinks_.openChannelBuffered(guest.get()) : std::nullopt;
}

void StreamServer::endGuestSession()
{
    Q_ASSERT(queue_.isCurrent());
    // The report names the path the session took, so it is read before the roles go.
    const QString path = sessionPathLabel();
    // dropViewers returns the connections it removed, and each one is cancelled.
    for (const Ptr& connection : sessions_.dropViewers())
        connection->cancel();
    endSession(path);
}

void StreamServer::endSession(const std::optional<QString>& pathLabel)
{
    Q_ASSERT(queue_.isCurrent());
    // Order: report the quality, abandon any pending arrival, stop the encoder, then close the
    // session and clear the panel.
    reportSessionQuality(pathLabel);
    sessionStart_.abandonArrival();
    phien_.encoder().stop();
    closeSession();
}

void StreamServer::handOverSession(bool sameViewer)
{
    Q_ASSERT(queue_.isCurrent());
    reportSessionQuality(std::nullopt);
    sessionStart_.abandonArrival();
    // No guest gives none; otherwise sameViewer picks pathMove and its absence picks takeOver, for
    // announceGuest to read. Unlike endSession, this neither stops the encoder nor clears the
    // panel.
    succession_ = !sessions_.guest() ? Succession::none : sameViewer ? Succession::pathMove : Succession::takeOver;
    stopSessionParts();
}

void StreamServer::reportSessionQuality(const std::optional<QString>& pathLabel)
{
    if (sessionBegan_) {
        // Sessions shorter than five seconds, or with no report callback, send nothing: 4999 ms
        // gives 4.999 and is skipped.
        const double seconds = double(sessionBegan_->msecsTo(now())) / 1000.0;
        if (seconds >= 5.0 && pairing_.guiBaoCaoChatLuong) {
            const SoLieuMayKhach& figures = phien_.soLieuKhach();
            // Missing RTT or loss figures are sent as 0. The link rate goes in thousands (2500000
            // bit/s as 2500), and an absent pathLabel falls back to the current label.
            pairing_.guiBaoCaoChatLuong(pathLabel.value_or(sessionPathLabel()), figures.rttMoiNhat().value_or(0.0),
                                        figures.jitterMs(), figures.lossMoiNhat().value_or(0.0),
                                        double(phien_.linkBitsPerSecond()) / 1000.0, seconds,
                                        pairing_.ducLoMs ? pairing_.ducLoMs() : 0.0);
        }
    }
}

void StreamServer::stopSessionParts()
{
    phien_.stopAdaptTimer();
    services_.tellAll([](SessionService& service) { service.sessionEnded(); });
    phien_.guestLeft();
    // Clearing sessionBegan_ keeps a later report from counting this session again.
    sessionBegan_.reset();
}

void StreamServer::closeSession()
{
    stopSessionParts();
    // A full close leaves no succession, so the next guest is announced as a fresh arrival.
    succession_ = Succession::none;
    onMain([this] {
        dropBusyRefusal();
        // The panel loses its guest and keeps its last path flag; the application then hears that
        // the session ended.
        setClient({}, QDateTime(), clientViaRelay_);
        if (events_.onSessionChange)
            events_.onSessionChange(false);
    });
}

} // namespace ryn
