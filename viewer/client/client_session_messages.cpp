// The host's messages inside a running session, and what the viewer tells the host every tick.
#include "viewer/client/client_session.h"

#include "base/big_endian.h"
#include "base/media_time.h"
#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "protocol/store/icon_cache.h"
#include "viewer/client/clipboard_share.h"
#include "protocol/session/host_description.h"
#include "viewer/client/host_messages.h"
#include "viewer/client/session_outbox.h"
#include "viewer/client/video_receiver.h"

namespace ryn {

void ClientSession::handleHostMessage(const StreamMessage::Frame& message)
{
    // Each state change is handed to `owner_.publish`, so it runs on the main thread. The
    // session's own fields are written here, on the receive queue. Unknown types fall to `default`
    // and are ignored.
    Q_ASSERT(queue_.isCurrent());
    const QByteArray& payload = message.payload;
    switch (message.type) {
    case StreamMessage::hello:
        readHello(payload);
        break;
    case StreamMessage::frame:
        receivedFrame(payload);
        break;
    case StreamMessage::pong:
        // The pong carries back the ping's send time (see `tick`). A pong that cannot be read
        // leaves the last round trip standing. The value is also kept for the next link report.
        if (const auto rtt = HostMessages::roundTripMs(payload, mediaTimeNanoseconds())) {
            lastRttMs_ = *rtt;
            owner_.publish([rtt = *rtt](ClientState& state) { state.setRtt(rtt); });
        }
        break;
    case StreamMessage::authFailed:
        owner_.publish([](ClientState& state) { state.showAuthFailed(); });
        owner_.stopDialling();
        break;
    case StreamMessage::appList:
        if (auto roster = HostMessages::readAppList(payload, parts_.icons)) {
            // The icon cache is saved only when a roster could be read from the payload.
            parts_.icons.save();
            owner_.publish([roster = std::move(*roster)](ClientState& state) { state.setApps(roster); });
        }
        break;
    case StreamMessage::kicked: {
        const UserText text = HostMessages::kickedText(payload);
        // The log line takes the kick text in its Vietnamese rendering.
        streamLog(QStringLiteral("máy kia ngắt phiên: ") + text.in(L10n::Lang::vi));
        owner_.stopDialling();
        owner_.publish([text, byOwner = HostMessages::endedByOwner(payload)](ClientState& state) {
            state.showKicked(text, byOwner);
        });
        break;
    }
    case StreamMessage::awaitingApproval:
        owner_.publish([](ClientState& state) {
            state.setMessage(UserText(QStringLiteral("screen.status.awaitingApproval")));
        });
        break;
    case StreamMessage::cursorShape:
        if (const auto kind = CursorKind::fromPayload(payload))
            owner_.publish([kind = *kind](ClientState& state) { state.setCursorKind(kind); });
        break;
    case StreamMessage::clipboard:
        if (auto text = HostMessages::clipboardText(payload)) {
            // The clipboard is captured by reference; `Parts` promises it outlives the session's
            // changes, and `received` then runs on the main thread.
            owner_.publish([&clipboard = parts_.clipboard, text = std::move(*text)](ClientState&) {
                clipboard.received(text);
            });
        }
        break;
    default:
        break;
    }
}

void ClientSession::readHello(const QByteArray& payload)
{
    // The session counts as up and the state as connected even when the description fails to
    // decode; from then on `tick` sends link reports and watches for frames.
    connected_ = true;
    owner_.publish([](ClientState& state) { state.markConnected(); });
    const auto hello = HostDescription::decode(payload);
    if (!hello)
        return;
    // A zero or missing rate keeps the last one. For example, with `hostFps_` at 30, a hello at 60
    // publishes 60 and a hello at 0 keeps 30.
    if (hello->fps > 0 && hello->fps != hostFps_) {
        hostFps_ = hello->fps;
        owner_.publish([fps = hostFps_](ClientState& state) { state.setRemoteFps(fps); });
    }
    owner_.publish([hello = *hello](ClientState& state) { state.applyHello(hello); });
}

void ClientSession::receivedFrame(const QByteArray& payload)
{
    const auto arrival = video_ ? video_->frame(payload) : std::nullopt;
    // With no receiver, or a frame it did not take, nothing is counted and `lastArrivalAt_` keeps
    // its age, so the watchdog in `tick` can still fire.
    if (!arrival)
        return;
    lastArrivalAt_ = mediaTime();
    ptsMoiNhat_ = arrival->pts;
    // The timestamp is read as microseconds: a pts of 2,500,000 counts as captured at 2.5 s.
    const double capturedAt = double(arrival->pts) / 1e6;
    report_.countFrame(capturedAt, double(hostFps_), lastArrivalAt_);
    parts_.stats.countFrame(capturedAt, double(hostFps_), lastArrivalAt_);
    // Jitter is published only when it changed, so frames of equal jitter cost no main-thread
    // work.
    if (arrival->jitterMs != lastJitterMs_) {
        lastJitterMs_ = arrival->jitterMs;
        owner_.publish([jitter = lastJitterMs_](ClientState& state) { state.setJitter(jitter); });
    }
}

void ClientSession::armTick(quint64 chain)
{
    // The weak pointer lets the session go while a tick is pending; the tick then finds nothing
    // and the chain ends.
    queue_.asyncAfter(times_.tick, [weak = weak_from_this(), chain] {
        if (const auto self = weak.lock())
            self->tick(chain);
    });
}

// Every half second while a path is up: a ping, the link report and the frame watchdog. Every path
// adopted (a new attempt's, the relay after a refused LAN connection, the punched pipe's bridge)
// starts a chain of its own, which ends the one before.
void ClientSession::tick(quint64 chain)
{
    // A tick of an older chain, or one arriving after the path was dropped, returns without
    // re-arming, which ends its chain.
    if (!conn_ || chain != tickChain_)
        return;
    QByteArray ping;
    // The ping carries the send time as big-endian nanoseconds, which the host's pong returns for
    // `roundTripMs`.
    BigEndianWriter(ping).u64(mediaTimeNanoseconds());
    parts_.outbox->send(StreamMessage::ping, ping);
    // Before the host's hello only pings go out: no report and no watchdog.
    if (connected_) {
        const double now = mediaTime();
        if (auto report = report_.close(now, lastRttMs_, lastJitterMs_, ptsMoiNhat_))
            parts_.outbox->send(StreamMessage::clientStats, *report);
        // Before the first picture the watchdog counts from `connectedAt_`. With a 2 s watchdog
        // and a connection at 10.0 s, a tick at 12.5 s with no frame yet asks for a key frame. It
        // asks again on every tick until a frame arrives.
        const double reference = lastArrivalAt_ != 0 ? lastArrivalAt_ : connectedAt_;
        if (now - reference > times_.frameWatchdogSeconds)
            parts_.outbox->sendNow(StreamMessage::requestIDR);
    }
    armTick(chain);
}

} // namespace ryn
