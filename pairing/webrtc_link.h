#pragma once

#include "pairing/rtc_link.h"
#include "pairing/rtc_stall.h"
#include "platform/rtc/peer_connection.h"

#include <QMutex>

#include <memory>

namespace ryn {

// The host's WebRTC link to one browser viewer, on a peer connection of the platform's rtc layer:
// it answers the browser's offer, trickles candidates both ways, takes the data channel the browser
// opens, carries the session's bytes over it in pieces, checks that the connected path does not
// lead back to this machine, and closes once. Its events come on the layer's threads and reach the
// owner's callbacks with no lock of the link held; close() works from any thread, also from inside
// those callbacks, and never waits for the peer connection to wind down.
class WebrtcLink final : public RTCLink, public std::enable_shared_from_this<WebrtcLink> {
public:
    // A link on a peer connection that `makePeer` makes with `stun` as its STUN server; nothing
    // when it makes none.
    static std::shared_ptr<WebrtcLink> create(const QString& stun, const rtc::PeerFactory& makePeer);
    // What the stream server makes its links with: links on GStreamer's webrtcbin. A machine
    // without webrtcbin's elements gets no link, and its browser viewers stay on the relay.
    static RTCLink::Factory factory();

    Status status() const override;
    // All or nothing: false, with nothing sent, unless the channel is open; a piece refused after
    // others went would leave a cut frame in the channel's byte stream, so the link closes then and
    // the frame goes by the relay like everything after it. Sends come from one thread at a time.
    bool send(const QByteArray& bytes) override;
    void handleSignal(const QByteArray& signal) override;
    void close() override;
    void giveUpUnlessOpen() override;

private:
    WebrtcLink() = default;

    rtc::PeerConnection::Events peerEvents();
    rtc::DataChannel::Events channelTaken(const std::shared_ptr<rtc::DataChannel>& channel);
    void channelOpened();
    void answered(const std::optional<QString>& answerSdp);
    void iceStateChanged(rtc::IceState state);
    void checkForSelf();
    // Whether giving up closes a link whose channel is open.
    enum class Open { closes, stays };
    // Once: the log line (`what` happened, then, for a channel that never opened, why, which the
    // browser is told too in a "failed" signal), then close.
    void giveUp(const QString& what, std::optional<RtcStall::Reason> reason = std::nullopt, Open open = Open::closes);
    std::shared_ptr<rtc::PeerConnection> peer() const;
    // Events that race with close() and lose are dropped: nothing is reported after it.
    bool isClosed() const;

    mutable QMutex khoa_;
    std::shared_ptr<rtc::PeerConnection> pc_;
    std::shared_ptr<rtc::DataChannel> dc_;
    bool moRoi_ = false;
    bool dongRoi_ = false;
    bool gaveUp_ = false;
    // What both sides offered, for the reason of a link that does not open.
    RtcStall stall_;
};

} // namespace ryn
