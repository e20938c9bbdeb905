/*
 * create() finishes what the constructor starts: the constructor makes the receive queue, the
 * dialer on it, the outbox and the input in that order, and create() adds the clipboard share, the
 * session and the player. The main-thread methods check their input and dial, each starting a new
 * DialTurn so that changes an older dial published from the queue are dropped. The Owner methods
 * forward straight to the session or the dialer. The destructor stops the dialer, then cancels it,
 * drops the path and lets go of the session and dialer on the queue.
 */
#include "viewer/client/stream_client.h"

#include "base/digits.h"
#include "base/main_thread.h"
#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "base/user_defaults.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/icon_cache.h"
#include "protocol/store/l10n.h"
#include "viewer/client/client_preferences.h"
#include "viewer/client/clipboard_share.h"
#include "viewer/client/session_outbox.h"
#include "viewer/client/video_player.h"

#include <QCoreApplication>
#include <QThread>

namespace ryn {

std::shared_ptr<StreamClient> StreamClient::create(Services services)
{
    // services is moved into the constructor on the next line, so the clipboard pointer is copied
    // first.
    const auto clipboard = services.clipboard;
    // The client is a QObject of the main thread: whichever thread lets go of it last, it goes there.
    std::shared_ptr<StreamClient> client(new StreamClient(std::move(services)), [](StreamClient* gone) {
        // Posting to a thread that no longer runs would never delete, so the client is deleted in
        // place then, as it is when already on its own thread.
        if (onThreadOf(gone) || !gone->thread()->isRunning())
            delete gone;
        else
            postTo(QCoreApplication::instance(), [gone] { delete gone; });
    });
    // Shares the client's ownership while pointing at it through its HostDialer::Owner base.
    const std::shared_ptr<StatePublisher> publisher(client, static_cast<HostDialer::Owner*>(client.get()));
    client->clipboard_ = std::make_unique<ClipboardShare>(clipboard, publisher,
                                                          client->outbox_, client->times_.clipboardPoll);
    // The session is handed *client->clipboard_, so the clipboard share must already be made.
    client->session_ = std::make_shared<ClientSession>(
        static_cast<ClientSession::Owner&>(*client), *client->queue_,
        ClientSession::Parts{client->outbox_, client->input_, *client->clipboard_, client->defaults_, client->icons_,
                              client->statsLine()},
        client->times_);
    // Every picture shown may bring the statistics line up to date.
    client->player_ = std::make_shared<VideoPlayer>(*client->queue_, [weak = std::weak_ptr(client)] {
        // Weak, so the player's callback does not keep the client alive; after the client is gone
        // a shown frame does nothing.
        if (const auto self = weak.lock())
            self->frameShown();
    });
    client->player_->setCheDoMuot(client->cheDoMuot());
    // sync blocks until the queue has run the lambda, which is why capturing by reference holds.
    client->queue_->sync([&] { client->session_->setVideoReceiver(client->player_); });
    return client;
}

// Members initialise in declaration order, which this list follows: the dialer needs queue_, the
// outbox needs the dialer's sessionCheck(), the input needs outbox_.
StreamClient::StreamClient(Services services)
    : ClientState(services.l10n ? *services.l10n : L10n::shared(),
                  ClientPreferences::qualityMode(services.defaults ? *services.defaults : UserDefaults::standard()),
                  ClientPreferences::cheDoMuot(services.defaults ? *services.defaults : UserDefaults::standard())),
      defaults_(services.defaults ? *services.defaults : UserDefaults::standard()),
      icons_(services.icons ? *services.icons : IconCache::shared()), times_(services.times),
      queue_(std::make_shared<SerialQueue>(QStringLiteral("ryndo.stream.client"), SerialQueue::Latency::interactive)),
      dialer_(std::make_shared<HostDialer>(static_cast<HostDialer::Owner&>(*this), queue_, std::move(services.dialer), defaults_, times_)),
      outbox_(SessionOutbox::create(times_.send, dialer_->sessionCheck())),
      input_(std::make_shared<ClientInput>(outbox_, defaults_, icons_, qualityMode()))
{
}

// The parts go on the queue that owns them, and their connections with them, before the queue goes.
StreamClient::~StreamClient()
{
    // Stopped from the main thread first, before waiting on the queue for the rest.
    dialer_->stop();
    queue_->sync([this] {
        dialer_->cancel();
        session_->dropPath();
        session_.reset();
        dialer_.reset();
    });
}

void StreamClient::publish(std::function<void(ClientState&)> change)
{
    // The turn is taken when the change is published and checked when it runs; any dials_.begin()
    // in between, from a new dial or disconnect(), makes it drop.
    postTo(this, [this, change = std::move(change), turn = dials_.now()] {
        if (dials_.isCurrent(turn))
            change(*this);
    });
}

void StreamClient::setQualityMode(QualityMode mode)
{
    Q_ASSERT(onThreadOf(this));
    ClientPreferences::setQualityMode(defaults_, mode);
    showQualityMode(mode);
    input_->setQualityMode(mode);
}

void StreamClient::setCheDoMuot(BoDemJitter::CheDo cheDo)
{
    Q_ASSERT(onThreadOf(this));
    ClientPreferences::setCheDoMuot(defaults_, cheDo);
    player_->setCheDoMuot(cheDo);
    showCheDoMuot(cheDo);
}

void StreamClient::setDisplayLayer(std::weak_ptr<VideoDisplayLayer> layer)
{
    Q_ASSERT(onThreadOf(this));
    // Read before the pointer is moved into the player.
    const bool attached = !layer.expired();
    player_->setDisplayLayer(std::move(layer));
    // The pictures that came before it had nowhere to go: the next one that can be shown is a
    // key frame (before the handshake nothing leaves, and the host sends one anyway).
    if (attached)
        input_->ask(StreamMessage::requestIDR);
}

void StreamClient::setVideoReceiver(std::shared_ptr<VideoReceiver> receiver)
{
    queue_->sync([&] { session_->setVideoReceiver(std::move(receiver)); });
}

void StreamClient::connect(const QString& id, const QString& passcode)
{
    Q_ASSERT(onThreadOf(this));
    const QString digits = digitsOf(id);
    // A bad ID shows a failure and marks the client given up without dialling; the state is left
    // as it was.
    if (!StreamSecurity::isValidDeviceID(digits)) {
        showFailure(UserText(QStringLiteral("screen.status.badID")));
        setGivenUp(true);
        return;
    }
    const QString code = digitsOf(passcode);
    // Only the passcode's length is logged, never its digits.
    streamLog(QStringLiteral("GỌI máy ") + digits + QStringLiteral(" — mã ")
              + (code.isEmpty() ? QStringLiteral("CHƯA CÓ") : QString::number(code.size()) + QStringLiteral(" chữ số")));
    setNeedsPasscode(false);
    setGivenUp(false);
    // Begun before dialling so that changes still queued from the previous dial are dropped.
    dials_.begin();
    dialer_->dialByID(digits, code);
    setState(State::connecting);
    setMessage(UserText(QStringLiteral("screen.status.finding"), {digits}));
}

void StreamClient::connectDirect(const QString& host, quint16 port, const QString& id, const QString& passcode)
{
    Q_ASSERT(onThreadOf(this));
    setNeedsPasscode(false);
    setGivenUp(false);
    dials_.begin();
    // Unlike connect(), neither the state nor a message is set here.
    dialer_->dialAddress({host, port}, digitsOf(id), digitsOf(passcode));
}

void StreamClient::redial()
{
    Q_ASSERT(onThreadOf(this));
    const HostDialer::Dial last = dialer_->dial();
    // A relay target wins over an address; a dial with neither does nothing.
    if (last.relayTarget)
        connect(*last.relayTarget, last.passcode);
    else if (last.target)
        connectDirect(last.target->host, last.target->port, last.deviceID, last.passcode);
}

void StreamClient::disconnect()
{
    Q_ASSERT(onThreadOf(this));
    // A new turn first, so changes already published from the queue do not undo showEnded(); the
    // weak pointers let the task do nothing if the parts are gone when it runs.
    dials_.begin();
    clipboard_->stop();
    dialer_->stop();
    showEnded();
    queue_->async([dialer = std::weak_ptr(dialer_), session = std::weak_ptr(session_)] {
        if (const auto live = dialer.lock())
            live->cancel();
        if (const auto live = session.lock())
            live->end();
    });
}

bool StreamClient::refreshVideo()
{
    Q_ASSERT(onThreadOf(this));
    const bool down = state() != State::connected;
    std::function<void()> ifStale;
    if (!down) {
        // Only a connected session gets a stale check; the redial goes through publish() so it
        // runs on the main thread and only if no newer dial began meanwhile.
        ifStale = [weak = weak_from_this()] {
            if (const auto self = weak.lock(); self && self->dialer_->wantsConnection())
                self->publish([client = self.get()](ClientState&) { client->redial(); });
        };
    }
    session_->refreshVideo(std::move(ifStale));
    if (down)
        redial();
    return down;
}

bool StreamClient::sendFile(const QString& path, FileSender::Report report)
{
    Q_ASSERT(onThreadOf(this));
    if (state() != State::connected)
        return false;
    // The attempt number ties the transfer to this session, so it ends with it.
    return FileSender::sendFile(path, outbox_, quint64(generation()), std::move(report));
}

void StreamClient::takePath(Connection::Ptr connection, const UserText& text)
{
    session_->adopt(std::move(connection), text);
}

void StreamClient::takeBridge(Connection::Ptr connection)
{
    session_->moveOntoBridge(std::move(connection));
}

void StreamClient::dropPath()
{
    session_->dropPath();
}

bool StreamClient::sessionUp() const
{
    return session_->isUp();
}

bool StreamClient::holdsPath(const Connection::Ptr& connection) const
{
    return session_->holds(connection);
}

void StreamClient::countLost(int frames)
{
    session_->countLost(frames);
}

ClientSession::Credentials StreamClient::credentials() const
{
    const HostDialer::Dial dial = dialer_->dial();
    return {dial.deviceID, dial.passcode, dial.viewerKey};
}

bool StreamClient::pathEnded(PathEnd end)
{
    return dialer_->pathEnded(end);
}

void StreamClient::stopDialling()
{
    dialer_->giveUp();
}

} // namespace ryn
