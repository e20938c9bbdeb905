// The host's messages inside a running session, and what the viewer tells the host every tick.
#include "viewer/client/stream_client.h"

#include "base/big_endian.h"
#include "base/media_time.h"
#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "protocol/store/icon_cache.h"
#include "viewer/client/video_receiver.h"

namespace ryn {

// Values the tick reads (lastRttMs_, lastJitterMs_, ptsMoiNhat_) are stored directly. The
// properties the interface sees change only inside onMain and emit only on change. Unknown types
// are ignored.
void StreamClient::handleHostMessage(const StreamMessage::Frame& message)
{
    const QByteArray& payload = message.payload;
    switch (message.type) {
    case StreamMessage::hello:
        readHello(payload);
        break;
    case StreamMessage::frame:
        receivedFrame(payload);
        break;
    case StreamMessage::pong:
        // roundTripMs gives nothing for an unusable echo, such as one stamped far in the future,
        // and then the last round trip stands.
        if (const auto rtt = HostMessages::roundTripMs(payload, mediaTimeNanoseconds())) {
            lastRttMs_ = *rtt;
            onMain([this, rtt = *rtt] {
                if (std::exchange(rttMs_, rtt) != rtt)
                    emit rttMsChanged();
            });
        }
        break;
    case StreamMessage::authFailed:
        onMain([this] { handleAuthFailed(); });
        // Clearing wantsConnection_ stops every pending reconnect and recall of the call, so a
        // wrong passcode is never retried on its own; kicked does the same.
        wantsConnection_ = false;
        break;
    case StreamMessage::appList:
        // The icon cache is saved only when the list parsed; a broken list changes nothing.
        if (auto roster = HostMessages::readAppList(payload, icons_)) {
            icons_.save();
            onMain([this, roster = std::move(*roster)] {
                apps_ = roster.running;
                installedApps_ = roster.installed;
                emit appsChanged();
            });
        }
        break;
    case StreamMessage::kicked:
        wantsConnection_ = false;
        onMain([this, text = HostMessages::kickedText(payload)] { handleKicked(text); });
        break;
    case StreamMessage::awaitingApproval:
        onMain([this] { setMessage(UserText(QStringLiteral("screen.status.awaitingApproval"))); });
        break;
    case StreamMessage::cursorShape:
        if (const auto kind = CursorKind::fromPayload(payload)) {
            onMain([this, kind = *kind] {
                if (std::exchange(cursorKind_, kind) != kind)
                    emit cursorKindChanged();
            });
        }
        break;
    case StreamMessage::clipboard:
        if (auto text = HostMessages::clipboardText(payload))
            onMain([this, text = std::move(*text)] { applyRemoteClipboard(text); });
        break;
    default:
        break;
    }
}

void StreamClient::readHello(const QByteArray& payload)
{
    // Any hello marks the session connected, even one that fails to parse; only a parsed hello
    // updates the host's description.
    connected_ = true;
    onMain([this] { markConnected(); });
    const auto hello = HostMessages::readHello(payload);
    if (!hello)
        return;
    // The rate is forwarded only when the hello gives one that differs from the last, so a later
    // hello without fps keeps the old rate.
    if (hello->fps && *hello->fps != hostFps_) {
        hostFps_ = *hello->fps;
        onMain([this, fps = hostFps_] {
            if (std::exchange(remoteFps_, fps) != fps)
                emit remoteFpsChanged();
        });
    }
    onMain([this, hello = *hello] { applyHello(hello); });
}

void StreamClient::receivedFrame(const QByteArray& payload)
{
    // Without a video receiver, or when the receiver rejects the payload, the frame neither counts
    // nor feeds the watchdog.
    const auto arrival = video_ ? video_->frame(payload) : std::nullopt;
    if (!arrival)
        return;
    // This is the time the tick's watchdog measures against.
    lastArrivalAt_ = mediaTime();
    ptsMoiNhat_ = arrival->pts;
    report_.countFrame();
    statsLine_.countFrame();
    if (arrival->jitterMs != lastJitterMs_) {
        lastJitterMs_ = arrival->jitterMs;
        onMain([this, jitter = lastJitterMs_] {
            if (std::exchange(jitterMs_, jitter) != jitter)
                emit jitterMsChanged();
        });
    }
}

void StreamClient::markConnected()
{
    // Repeated hellos leave the state and the message as they are.
    if (state_ == State::connected)
        return;
    setState(State::connected);
    setMessage({});
}

void StreamClient::applyHello(const HostMessages::Hello& hello)
{
    if (std::exchange(remoteSize_, hello.size) != hello.size)
        emit remoteSizeChanged();
    if (std::exchange(displayCount_, hello.displays) != hello.displays)
        emit displayCountChanged();
    if (std::exchange(currentDisplay_, hello.current) != hello.current)
        emit currentDisplayChanged();
    if (std::exchange(focusedApp_, hello.app) != hello.app)
        emit focusedAppChanged();
    // Wake information goes to the callback only when the hello carries a MAC address and a
    // callback is set.
    if (!hello.mac.isEmpty() && onWakeInfo_)
        onWakeInfo_(hello.mac, hello.lan, hello.wakeEvery);
}

void StreamClient::handleAuthFailed()
{
    if (!std::exchange(needsPasscode_, true))
        emit needsPasscodeChanged();
    showFailure(UserText(QStringLiteral("screen.status.wrongCode")));
}

void StreamClient::handleKicked(const UserText& text)
{
    showFailure(text);
    if (onKicked_)
        onKicked_();
}

void StreamClient::setOnWakeInfo(std::function<void(const QString&, const QString&, qint64)> callback)
{
    onWakeInfo_ = std::move(callback);
}

void StreamClient::setOnKicked(std::function<void()> callback)
{
    onKicked_ = std::move(callback);
}

void StreamClient::frameShown()
{
    lastFrameAt_ = mediaTime();
    emit lastFrameAtChanged();
    // statsLine_ decides when a new line is due; stats_ changes and emits only when the line
    // differs from the current one.
    if (const auto line = statsLine_.refresh(mediaTime(), remoteSize_, rttMs_); line && *line != stats_) {
        stats_ = *line;
        emit statsChanged();
    }
}

void StreamClient::armTick(int generation, quint64 chain)
{
    queue_->asyncAfter(times_.tick, [weak = weak_from_this(), generation, chain] {
        if (const auto self = weak.lock())
            self->tick(generation, chain);
    });
}

// Every half second while a path is up: a ping, the link report and the frame watchdog. A path
// adopted after another in one attempt (the relay after a refused LAN connection, the punched
// pipe's bridge) starts a chain of its own, which ends the one before.
void StreamClient::tick(int generation, quint64 chain)
{
    // A chain stops when the path is gone, when the attempt has been superseded, or when
    // transportReady has started a newer chain.
    if (!conn_ || !isCurrent(generation) || chain != tickChain_)
        return;
    QByteArray ping;
    BigEndianWriter(ping).u64(mediaTimeNanoseconds());
    send(StreamMessage::ping, ping);
    // Reports and the watchdog wait for the hello; until then only pings go out.
    if (connected_) {
        const double now = mediaTime();
        if (auto report = report_.close(now, lastRttMs_, lastJitterMs_, ptsMoiNhat_))
            send(StreamMessage::clientStats, *report);
        // Example: with frameWatchdogSeconds at 0.3 and no frame since the link came up 0.5 s ago,
        // reference is connectedAt_. A key frame is then asked for on this tick and on each tick
        // after it until a frame arrives.
        const double reference = lastArrivalAt_ != 0 ? lastArrivalAt_ : connectedAt_;
        if (now - reference > times_.frameWatchdogSeconds)
            sendImmediately(StreamMessage::requestIDR);
    }
    armTick(generation, chain);
}

} // namespace ryn
