#include "viewer/client/stream_client.h"

#include "base/media_time.h"
#include "base/serial_queue.h"
#include "base/user_defaults.h"
#include "protocol/session/input_payloads.h"
#include "protocol/store/icon_cache.h"
#include "protocol/store/l10n.h"
#include "viewer/client/client_preferences.h"
#include "viewer/client/link_profile.h"
#include "viewer/client/video_player.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace ryn {

std::shared_ptr<StreamClient> StreamClient::create(Services services)
{
    // The client is a QObject of the main thread: whichever thread lets go of it last, it goes there.
    std::shared_ptr<StreamClient> client(new StreamClient(std::move(services)), [](StreamClient* gone) {
        if (QThread::currentThread() == gone->thread() || !gone->thread()->isRunning())
            delete gone;
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), [gone] { delete gone; }, Qt::QueuedConnection);
    });
    // Every picture shown may bring the statistics line up to date.
    client->player_ = std::make_shared<VideoPlayer>(*client->queue_, [weak = std::weak_ptr(client)] {
        if (const auto self = weak.lock())
            self->frameShown();
    });
    client->player_->setCheDoMuot(client->cheDoMuot_);
    client->video_ = client->player_;
    return client;
}

StreamClient::StreamClient(Services services)
    : defaults_(services.defaults ? *services.defaults : UserDefaults::standard()),
      l10n_(services.l10n ? *services.l10n : L10n::shared()),
      icons_(services.icons ? *services.icons : IconCache::shared()), dialer_(std::move(services.dialer)),
      times_(services.times),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("ryndo.stream.client"), SerialQueue::Latency::interactive)),
      sendQueue_(std::make_unique<SerialQueue>(QStringLiteral("ryndo.remote.send"), SerialQueue::Latency::interactive)),
      sender_(SessionSender::create(*sendQueue_, times_.send)), qualityMode_(ClientPreferences::qualityMode(defaults_)),
      cheDoMuot_(ClientPreferences::cheDoMuot(defaults_)), clipboard_(std::move(services.clipboard)),
      profileMode_(qualityMode_), report_(mediaTime()), statsLine_(mediaTime())
{
    refreshLinkNote();
    QObject::connect(&l10n_, &L10n::langChanged, this, [this] {
        refreshLinkNote();
        emit messageChanged();
        emit statsChanged();
    });
}

StreamClient::~StreamClient()
{
    // A punch still running stops at its next look.
    wantsConnection_ = false;
    // The session's connections go on the queue that owns them, before the queues go.
    queue_->sync([this] {
        for (const auto& weak : attempts_) {
            if (const auto attempt = weak.lock())
                attempt->cancel();
        }
        dropLeavingPath();
        if (conn_)
            conn_->cancel();
        conn_.reset();
        if (const auto wait = std::exchange(cancelWait_, nullptr))
            wait->cancel();
        replaceDirectPath(nullptr, nullptr);
    });
    sendQueue_->sync([this] { sender_.reset(); });
}

StreamClient::Dial StreamClient::dial() const
{
    QMutexLocker lock(&dialLock_);
    return dial_;
}

void StreamClient::setDial(Dial dial)
{
    QMutexLocker lock(&dialLock_);
    dial_ = std::move(dial);
}

// What the queues publish belongs to the user's dial that was current when they posted it: once
// the user disconnects or dials anew, it is dropped, so that no late text of an ended attempt
// overwrites the new state.
void StreamClient::onMain(std::function<void()> task)
{
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task), dial = userDial_.load()] {
            if (userDial_.load() == dial)
                task();
        },
        Qt::QueuedConnection);
}

void StreamClient::onSendQueue(std::function<void(SessionSender&)> task)
{
    sendQueue_->async([sender = sender_, task = std::move(task)] { task(*sender); });
}

void StreamClient::setState(State state)
{
    if (std::exchange(state_, state) != state)
        emit stateChanged();
}

void StreamClient::setMessage(const UserText& message)
{
    if (std::exchange(message_, message) != message)
        emit messageChanged();
}

void StreamClient::showFailure(const UserText& text)
{
    setState(State::failed);
    setMessage(text);
}

void StreamClient::refreshLinkNote()
{
    const QString note = ClientPreferences::linkNote(l10n_, qualityMode_, viaServer_);
    if (std::exchange(linkNote_, note) != note)
        emit linkNoteChanged();
}

void StreamClient::setQualityMode(QualityMode mode)
{
    ClientPreferences::setQualityMode(defaults_, mode);
    profileMode_ = mode;
    if (std::exchange(qualityMode_, mode) != mode)
        emit qualityModeChanged();
    refreshLinkNote();
    sendLinkProfile();
}

void StreamClient::setCheDoMuot(BoDemJitter::CheDo cheDo)
{
    ClientPreferences::setCheDoMuot(defaults_, cheDo);
    player_->setCheDoMuot(cheDo);
    if (std::exchange(cheDoMuot_, cheDo) != cheDo)
        emit cheDoMuotChanged();
}

void StreamClient::setDisplayLayer(std::weak_ptr<VideoDisplayLayer> layer)
{
    const bool attached = !layer.expired();
    player_->setDisplayLayer(std::move(layer));
    // The pictures that came before it had nowhere to go: the next one that can be shown is a
    // key frame (before the handshake nothing leaves, and the host sends one anyway).
    if (attached)
        sendImmediately(StreamMessage::requestIDR);
}

void StreamClient::setVideoReceiver(std::shared_ptr<VideoReceiver> receiver)
{
    queue_->sync([&] { video_ = std::move(receiver); });
}

void StreamClient::send(StreamMessage::Type type, const QByteArray& payload)
{
    onSendQueue([type, payload, madeAt = SessionSender::Clock::now()](SessionSender& sender) {
        sender.send(type, payload, madeAt);
    });
}

void StreamClient::sendImmediately(StreamMessage::Type type, const QByteArray& payload)
{
    onSendQueue([type, payload](SessionSender& sender) { sender.sendImmediately(type, payload); });
}

void StreamClient::flushInput()
{
    onSendQueue([](SessionSender& sender) { sender.flushInput(); });
}

void StreamClient::sendLinkProfile()
{
    const ViewerLinkProfile profile =
        ViewerLinkProfile::current(rawValue(profileMode_.load()), beRongXem_.load(), icons_, defaults_);
    send(StreamMessage::linkProfile, profile.toJson());
}

void StreamClient::sendMouseMove(float x, float y)
{
    send(input::MouseMove{x, y});
}

void StreamClient::sendScroll(float dx, float dy)
{
    send(input::Scroll{dx, dy, std::nullopt});
}

void StreamClient::updateViewWidth(int width)
{
    const int current = beRongXem_.load();
    if (width < 1 || (current != 0 && std::abs(width - current) < 0.15 * current))
        return;
    beRongXem_ = width;
    onSendQueue([weak = weak_from_this()](SessionSender& sender) {
        // A width learnt before the handshake goes out with the handshake's own profile.
        if (const auto self = weak.lock(); self && sender.hasKey())
            self->sendLinkProfile();
    });
}

void StreamClient::setModifiers(quint8 modifiers)
{
    if (std::exchange(modifiers_, modifiers) != modifiers)
        send(input::Modifiers{modifiers});
}

void StreamClient::pressKey(quint16 code, quint8 modifiers)
{
    if (modifiers != 0)
        send(input::Modifiers{modifiers});
    send(input::KeyEvent{code, true});
    send(input::KeyEvent{code, false});
    if (modifiers != 0)
        send(input::Modifiers{modifiers_});
    flushInput();
}

void StreamClient::disconnect()
{
    ++userDial_;
    stopClipboardWatch();
    wantsConnection_ = false;
    if (wakeAt_) {
        wakeAt_.reset();
        emit wakeAtChanged();
    }
    setState(State::idle);
    if (std::exchange(lastFrameAt_, 0) != 0)
        emit lastFrameAtChanged();
    queue_->async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (const auto wait = std::exchange(self->cancelWait_, nullptr))
            wait->cancel();
        self->replaceDirectPath(nullptr, nullptr);
        for (const auto& attempt : std::exchange(self->attempts_, {})) {
            if (const auto running = attempt.lock())
                running->cancel();
        }
        self->dropPath();
        if (self->video_)
            self->video_->reset();
    });
}

bool StreamClient::refreshVideo()
{
    if (video_)
        video_->refresh();
    if (state_ != State::connected) {
        redial();
        return true;
    }
    queue_->async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->sendImmediately(StreamMessage::requestIDR);
        const double refreshedAt = self->lastArrivalAt_;
        self->queue_->asyncAfter(self->times_.refreshCheck, [weak, refreshedAt] {
            const auto again = weak.lock();
            if (again && again->wantsConnection_ && again->lastArrivalAt_ <= refreshedAt)
                again->onMain([client = again.get()] { client->redial(); });
        });
    });
    return false;
}

void StreamClient::redial()
{
    const Dial last = dial();
    if (last.relayTarget)
        connect(*last.relayTarget, last.passcode);
    else if (last.target)
        connectDirect(last.target->host, last.target->port, last.deviceID, last.passcode);
}

} // namespace ryn
