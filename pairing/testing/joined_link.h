#pragma once

#include "pairing/testing/link_recorder.h"
#include "pairing/testing/rtc_peer_process.h"
#include "pairing/webrtc_link.h"
#include "platform/rtc/layer_thread.h"

#include <QHash>
#include <QTest>

#include <atomic>
#include <memory>

namespace ryn::test {

// A link on webrtcbin joined to peer number `number` of a peer process: the link's signals go to
// the peer, and the peer's come back through a LinkRouter.
struct JoinedLink {
    std::shared_ptr<RTCLink> link = WebrtcLink::factory()(QString());
    std::shared_ptr<LinkRecorder> recorder = std::make_shared<LinkRecorder>();

    explicit JoinedLink(RtcPeerProcess& peer, int number = 0)
    {
        if (link)
            link->setCallbacks(LinkRecorder::callbacks(
                recorder, [&peer, number](const QByteArray& signal) { peer.deliver(signal, number); }));
    }

    // The peer offers; true once both ends saw the channel open.
    bool open(RtcPeerProcess& peer, int number, int timeoutMs)
    {
        peer.command(QStringLiteral("offer"), number);
        return QTest::qWaitFor([&] { return recorder->seen().opened == 1 && peer.count("open", number) == 1; }, timeoutMs);
    }
};

// Hands each peer's signals to its link, while the link lives.
class LinkRouter {
public:
    explicit LinkRouter(RtcPeerProcess& peer)
    {
        peer.onSignal = [this](int number, const QByteArray& signal) {
            if (const auto link = links_.value(number).lock())
                link->handleSignal(signal);
        };
    }
    void add(int number, const std::shared_ptr<RTCLink>& link) { links_.insert(number, link); }

private:
    QHash<int, std::weak_ptr<RTCLink>> links_;
};

// True once everything the rtc layer's thread was given so far has run: the self-checks and
// teardowns already asked for are done then.
inline bool layerThreadCaughtUp(int timeoutMs = 10000)
{
    const auto done = std::make_shared<std::atomic<bool>>(false);
    rtc::postToLayerThread([done] { *done = true; });
    return QTest::qWaitFor([&] { return done->load(); }, timeoutMs);
}

} // namespace ryn::test
