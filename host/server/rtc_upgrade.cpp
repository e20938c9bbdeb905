/*
 * Routes a viewer connection's WebRTC signalling: the first signal for a connection makes a link
 * through the factory, stores it in the links table and hands it the payload, and each later
 * signal goes straight to that link. The link's callbacks reach back only through the shared
 * `Handle`, whose pointer to this upgrade is read under its mutex and cleared by `detach`.
 * Outgoing signals leave at once through the send path, while data, opening, closing and `onTuNoi`
 * are passed to the owner on the serial queue. A queued timer tells the link to give up if it is
 * not open after `timing_.rtcOpenWait`.
 */
#include "host/server/rtc_upgrade.h"

#include "base/stream_log.h"
#include "host/server/send_path.h"
#include "pairing/rtc_signal.h"
#include "pairing/rtc_stall.h"

namespace ryn {

RtcUpgrade::RtcUpgrade(Owner& owner, const SerialQueue& queue, const StreamServerTiming& timing, RtcLinks& links,
                       SendPath& sendPath)
    : owner_(owner), queue_(queue), timing_(timing), links_(links), sendPath_(sendPath)
{
    // The handle exists from construction, so every callback made later by `callbacksFor` finds
    // this upgrade through it.
    handle_->upgrade = this;
}

RtcUpgrade::~RtcUpgrade()
{
    // A callback that takes the handle's lock after this finds a null upgrade and returns without
    // touching freed members.
    detach();
}

void RtcUpgrade::detach()
{
    QMutexLocker lock(&handle_->lock);
    handle_->upgrade = nullptr;
}

void RtcUpgrade::handleRTCSignal(const QByteArray& payload, const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    // An existing link takes every later payload, offer or candidate alike.
    if (const auto entry = links_.find(connection.get()); entry && entry->link) {
        entry->link->handleSignal(payload);
        return;
    }
    const QString stun = owner_.stunServer();
    // A factory that makes nothing is no factory: the session stays on the relay.
    const std::shared_ptr<RTCLink> link = factory_ ? factory_(stun) : nullptr;
    if (!link) {
        streamLog(QStringLiteral("máy khách xin đường thẳng WebRTC nhưng ") + RtcStall::logText(RtcStall::Reason::noWebrtc));
        // The browser is told once, in answer to its offer; its candidates need no answer.
        if (std::holds_alternative<RtcSignal::Offer>(RtcSignal::read(payload)))
            sendPath_.send(StreamMessage::rtcSignal, RtcSignal::failed(RtcStall::code(RtcStall::Reason::noWebrtc)),
                           connection);
        return;
    }
    link->setCallbacks(callbacksFor(link, connection));
    // Stored before the payload is handled, so a close reported while handling it already finds
    // this entry to erase.
    links_.put(connection.get(), RtcLinkEntry{link, {}});
    streamLog(QStringLiteral("máy khách xin đường thẳng WebRTC (STUN ") + (stun.isEmpty() ? QStringLiteral("—") : stun)
              + QStringLiteral(")"));
    link->handleSignal(payload);
    // The timer holds only a weak pointer, so it does not keep the link alive; a link already
    // destroyed is simply skipped.
    queue_.asyncAfter(timing_.rtcOpenWait, [weakLink = std::weak_ptr<RTCLink>(link)] {
        if (const auto waited = weakLink.lock())
            waited->giveUpUnlessOpen();
    });
}

RTCLink::Callbacks RtcUpgrade::callbacksFor(const std::shared_ptr<RTCLink>& link, const Ptr& connection) const
{
    const std::weak_ptr<Handle> weakHandle = handle_;
    const std::weak_ptr<net::SessionConnection> weakConnection = connection;
    const std::weak_ptr<RTCLink> weakLink = link;
    // Runs `task` with the upgrade and the connection while both exist.
    const auto reach = [weakHandle, weakConnection](auto task) {
        const auto handle = weakHandle.lock();
        const Ptr alive = weakConnection.lock();
        if (!handle || !alive)
            return;
        // The lock is held while `task` runs, so `detach` cannot return while a callback is still
        // using the upgrade.
        QMutexLocker lock(&handle->lock);
        if (handle->upgrade)
            task(*handle->upgrade, alive);
    };
    RTCLink::Callbacks callbacks;
    callbacks.onSignal = [reach](const QByteArray& signal) {
        reach([&signal](RtcUpgrade& up, const Ptr& alive) { up.sendPath_.send(StreamMessage::rtcSignal, signal, alive); });
    };
    callbacks.onData = [reach](const QByteArray& bytes) {
        reach([&bytes](RtcUpgrade& up, const Ptr& alive) {
            // The bytes and the connection are copied into the queued task, so it still has them
            // once the callback has returned.
            up.queue_.async([&owner = up.owner_, bytes, alive] { owner.channelData(bytes, alive); });
        });
    };
    callbacks.onOpen = [reach] {
        reach([](RtcUpgrade& up, const Ptr& alive) {
            up.queue_.async([&owner = up.owner_, alive] { owner.channelOpened(alive); });
        });
    };
    callbacks.onTuNoi = [reach] {
        reach([](RtcUpgrade& up, const Ptr& alive) {
            up.queue_.async([&owner = up.owner_, alive] { owner.reachedItself(alive); });
        });
    };
    callbacks.onClose = [reach, weakLink] {
        reach([&weakLink](RtcUpgrade& up, const Ptr& alive) {
            // Only this link's entry goes: the connection may have a newer one.
            const std::shared_ptr<RTCLink> closed = weakLink.lock();
            // Matching by pointer leaves an entry alone when a different link has replaced this
            // one for the same connection.
            up.links_.eraseIf(alive.get(), [&closed](const RtcLinkEntry& entry) { return entry.link == closed; });
            up.queue_.async([&owner = up.owner_, alive] { owner.channelClosed(alive); });
        });
    };
    return callbacks;
}

} // namespace ryn
