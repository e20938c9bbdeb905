#include "host/server/rtc_upgrade.h"

#include "base/stream_log.h"
#include "host/server/stream_server.h"

namespace ryn {

RtcUpgrade::RtcUpgrade(StreamServer& server) : server_(server)
{
    handle_->server = &server;
}

RtcUpgrade::~RtcUpgrade()
{
    detach();
}

void RtcUpgrade::detach()
{
    QMutexLocker lock(&handle_->lock);
    handle_->server = nullptr;
}

void RtcUpgrade::handleRTCSignal(const QByteArray& payload, const Ptr& connection)
{
    if (const auto entry = server_.rtcLinks().find(connection.get()); entry && entry->link) {
        entry->link->handleSignal(payload);
        return;
    }
    const QString stun = server_.layStun ? server_.layStun() : QString();
    // A factory that makes nothing is no factory: the session stays on the relay.
    const std::shared_ptr<RTCLink> link = factory_ ? factory_(stun) : nullptr;
    if (!link) {
        streamLog(QStringLiteral("máy khách xin đường thẳng WebRTC nhưng máy này chưa có WebRTC"));
        return;
    }
    link->setCallbacks(callbacksFor(link, connection));
    server_.rtcLinks().put(connection.get(), RtcLinkEntry{link, {}});
    streamLog(QStringLiteral("máy khách xin đường thẳng WebRTC (STUN ") + (stun.isEmpty() ? QStringLiteral("—") : stun)
              + QStringLiteral(")"));
    link->handleSignal(payload);
}

RTCLink::Callbacks RtcUpgrade::callbacksFor(const std::shared_ptr<RTCLink>& link, const Ptr& connection) const
{
    const std::weak_ptr<Handle> weakHandle = handle_;
    const std::weak_ptr<net::SessionConnection> weakConnection = connection;
    const std::weak_ptr<RTCLink> weakLink = link;
    // Runs `task` with the server and the connection while both exist.
    const auto reach = [weakHandle, weakConnection](auto task) {
        const auto handle = weakHandle.lock();
        const Ptr alive = weakConnection.lock();
        if (!handle || !alive)
            return;
        QMutexLocker lock(&handle->lock);
        if (handle->server)
            task(*handle->server, alive);
    };
    RTCLink::Callbacks callbacks;
    callbacks.onSignal = [reach](const QByteArray& signal) {
        reach([&signal](StreamServer& server, const Ptr& alive) { server.send(StreamMessage::rtcSignal, signal, alive); });
    };
    callbacks.onData = [reach](const QByteArray& bytes) {
        reach([&bytes](StreamServer& server, const Ptr& alive) {
            server.queue().async([&server, bytes, alive] { server.receivePath().receiveRTCData(bytes, alive); });
        });
    };
    callbacks.onOpen = [reach] {
        reach([](StreamServer& server, const Ptr& alive) {
            server.queue().async([&server, alive] {
                server.phien()->encoder.wantKeyframe = true;
                server.guestPathChanged(alive);
            });
        });
    };
    callbacks.onTuNoi = [reach] {
        reach([](StreamServer& server, const Ptr& alive) {
            server.queue().async([&server, alive] { server.acceptance().refuseSelfConnection(alive); });
        });
    };
    callbacks.onClose = [reach, weakLink] {
        reach([&weakLink](StreamServer& server, const Ptr& alive) {
            // Only this link's entry goes: the connection may have a newer one.
            const std::shared_ptr<RTCLink> closed = weakLink.lock();
            server.rtcLinks().eraseIf(alive.get(), [&closed](const RtcLinkEntry& entry) { return entry.link == closed; });
            server.queue().async([&server, alive] {
                server.receivePath().rtcClosedCleanup(alive);
                server.guestPathChanged(alive);
            });
        });
    };
    return callbacks;
}

} // namespace ryn
