/*
 * Runs the host's side of one browser's WebRTC link. create() wires the peer connection's events
 * back to the link through weak pointers, handleSignal() feeds in the browser's offer and
 * candidates, and the channel the browser opens carries send()'s bytes in pieces. The flags, the
 * channel, the connection and the stall record sit under khoa_. Each method copies what it needs
 * out of that lock before calling the owner's callbacks or the layer. giveUp() logs and, for a
 * channel that never opened, tells the browser why. Both it and the channel's close end in
 * close(), which runs once.
 */
#include "pairing/webrtc_link.h"

#include "base/stream_log.h"
#include "pairing/rtc_self_check.h"
#include "pairing/rtc_signal.h"
#include "platform/rtc/gst_runtime.h"
#include "platform/rtc/webrtcbin_peer.h"
#include "protocol/udp/local_addresses.h"

namespace ryn {

namespace {

const QString logPrefix = QStringLiteral("đường thẳng WebRTC: ");

} // namespace

std::shared_ptr<WebrtcLink> WebrtcLink::create(const QString& stun, const rtc::PeerFactory& makePeer)
{
    // The constructor is private, so make_shared cannot reach it; the link must already be owned
    // by a shared_ptr before peerEvents() calls weak_from_this().
    std::shared_ptr<WebrtcLink> link(new WebrtcLink);
    std::shared_ptr<rtc::PeerConnection> peer = makePeer(rtc::Configuration{stun}, link->peerEvents());
    if (!peer)
        return nullptr;
    // pc_ is read and written only under khoa_.
    QMutexLocker lock(&link->khoa_);
    link->pc_ = std::move(peer);
    return link;
}

RTCLink::Factory WebrtcLink::factory()
{
    rtc::prepareWebrtcElements();
    return [](const QString& stun) -> std::shared_ptr<RTCLink> { return create(stun, rtc::makeWebrtcbinPeer); };
}

rtc::PeerConnection::Events WebrtcLink::peerEvents()
{
    // The handlers hold only a weak pointer, so the connection does not keep a released link
    // alive, and events after it is gone do nothing.
    const std::weak_ptr<WebrtcLink> self = weak_from_this();
    rtc::PeerConnection::Events events;
    events.onIceCandidate = [self](const rtc::IceCandidate& candidate) {
        const auto link = self.lock();
        if (!link || link->isClosed())
            return;
        {
            QMutexLocker lock(&link->khoa_);
            // The host's candidates go into stall_ so that giveUp() can later name a reason.
            link->stall_.hostCandidate(candidate.candidate);
        }
        // The callback runs with khoa_ released, so it may call close() on the link itself.
        if (const auto onSignal = link->callbacks().onSignal)
            onSignal(RtcSignal::ice(candidate.candidate, candidate.sdpMLineIndex, candidate.sdpMid));
    };
    events.onDataChannel = [self](const std::shared_ptr<rtc::DataChannel>& channel) {
        const auto link = self.lock();
        return link ? link->channelTaken(channel) : rtc::DataChannel::Events{};
    };
    events.onIceState = [self](rtc::IceState state) {
        if (const auto link = self.lock(); link && !link->isClosed())
            link->iceStateChanged(state);
    };
    // No closed check here: giveUp() itself returns for a link already closed or given up.
    events.onFailure = [self](const QString& reason) {
        if (const auto link = self.lock())
            link->giveUp(QStringLiteral("lỗi của GStreamer ") + quotedForLog(reason), RtcStall::Reason::failedHere);
    };
    return events;
}

rtc::DataChannel::Events WebrtcLink::channelTaken(const std::shared_ptr<rtc::DataChannel>& channel)
{
    {
        QMutexLocker lock(&khoa_);
        // A channel announced after close() is not kept, and it gets empty events.
        if (dongRoi_)
            return {};
        dc_ = channel;
    }
    streamLog(logPrefix + QStringLiteral("máy khách mở kênh \"") + channel->label() + u'"');
    const std::weak_ptr<WebrtcLink> self = weak_from_this();
    rtc::DataChannel::Events events;
    events.onOpen = [self] {
        if (const auto link = self.lock())
            link->channelOpened();
    };
    events.onClose = [self] {
        // The channel closing closes the whole link; close() guards against running twice.
        if (const auto link = self.lock())
            link->close();
    };
    events.onMessage = [self](const QByteArray& bytes) {
        const auto link = self.lock();
        if (!link || link->isClosed())
            return;
        if (const auto onData = link->callbacks().onData)
            onData(bytes);
    };
    return events;
}

void WebrtcLink::channelOpened()
{
    {
        QMutexLocker lock(&khoa_);
        if (dongRoi_)
            return;
        // send() refuses until moRoi_ is set, and close() clears it again.
        moRoi_ = true;
    }
    streamLog(logPrefix + QStringLiteral("kênh đã mở — byte của phiên này thôi đi vòng"));
    if (const auto onOpen = callbacks().onOpen)
        onOpen();
}

void WebrtcLink::iceStateChanged(rtc::IceState state)
{
    switch (state) {
    case rtc::IceState::connected:
    case rtc::IceState::completed:
        {
            QMutexLocker lock(&khoa_);
            stall_.iceConnected();
        }
        streamLog(logPrefix + QStringLiteral("ICE đã nối được"));
        // Only once ICE has connected is there a selected remote address to compare with this
        // machine's.
        checkForSelf();
        break;
    case rtc::IceState::failed:
    case rtc::IceState::closed:
        // Both failed and closed give up; giveUp() returns at once if the link is already closed.
        giveUp(QStringLiteral("ICE hỏng"));
        break;
    default:
        break;
    }
}

// A browser on this very machine, dialling it through the pairing server, would show the host its
// own screen inside itself: the owner ends such a session.
void WebrtcLink::checkForSelf()
{
    const auto pc = peer();
    if (!pc)
        return;
    // The address comes back through a callback; a gone link or an unknown address reports
    // nothing.
    pc->selectedRemoteAddress([self = weak_from_this()](const std::optional<QString>& address) {
        const auto link = self.lock();
        if (!link || !address || !isThisMachine(*address, P2P::localAddresses()))
            return;
        streamLog(logPrefix + QStringLiteral("đầu kia là CHÍNH máy này (") + *address + QStringLiteral(") — cắt phiên"));
        if (const auto onTuNoi = link->callbacks().onTuNoi)
            onTuNoi();
    });
}

bool WebrtcLink::isClosed() const
{
    QMutexLocker lock(&khoa_);
    return dongRoi_;
}

std::shared_ptr<rtc::PeerConnection> WebrtcLink::peer() const
{
    QMutexLocker lock(&khoa_);
    return pc_;
}

RTCLink::Status WebrtcLink::status() const
{
    Status status;
    std::shared_ptr<rtc::DataChannel> channel;
    {
        QMutexLocker lock(&khoa_);
        status.moRoi = moRoi_;
        status.dongRoi = dongRoi_;
        channel = dc_;
    }
    // With no channel taken, or after close() cleared it, status has no dc.
    if (channel)
        status.dc = DataChannel{ReadyState(channel->readyState()), channel->bufferedAmount()};
    return status;
}

bool WebrtcLink::send(const QByteArray& bytes)
{
    std::shared_ptr<rtc::DataChannel> channel;
    {
        QMutexLocker lock(&khoa_);
        // moRoi_ is false before the channel opens and after close(), so both cases fail before
        // any byte goes.
        if (!moRoi_ || !dc_)
            return false;
        channel = dc_;
    }
    if (channel->readyState() != rtc::ChannelState::open)
        return false;
    // With pieces of 61,440 bytes, 200,000 bytes go as three full pieces and 15,680 bytes. A
    // refused third piece closes the link, since two pieces already went. A refused first piece
    // leaves the link open, so the frame can still go whole another way.
    for (qsizetype offset = 0; offset < bytes.size(); offset += maxPiece) {
        if (channel->send(QByteArrayView(bytes).sliced(offset, std::min(maxPiece, bytes.size() - offset))))
            continue;
        if (offset > 0) {
            streamLog(logPrefix + QStringLiteral("kênh nhận dở một khung — đóng kênh, ở lại đường qua máy chủ ghép nối"));
            close();
        }
        return false;
    }
    return true;
}

void WebrtcLink::handleSignal(const QByteArray& signal)
{
    const auto pc = peer();
    if (!pc)
        return;
    // Any read that is neither an offer nor a candidate is dropped, with no answer and no close.
    const RtcSignal::Read read = RtcSignal::read(signal);
    if (const auto* offer = std::get_if<RtcSignal::Offer>(&read)) {
        // The answer arrives later through a callback and reaches the link only if it still
        // exists.
        pc->answer(offer->sdp, [self = weak_from_this()](const std::optional<QString>& answerSdp) {
            if (const auto link = self.lock())
                link->answered(answerSdp);
        });
    } else if (const auto* ice = std::get_if<RtcSignal::Ice>(&read)) {
        {
            QMutexLocker lock(&khoa_);
            // The browser's candidates are recorded too, so a stalled link can tell which side
            // lacked a public address.
            stall_.viewerCandidate(ice->candidate);
        }
        // webrtcbin 1.22 places a candidate by its m-line index alone; the "sdpMid" is not needed.
        pc->addIceCandidate(ice->sdpMLineIndex, ice->candidate);
    }
}

void WebrtcLink::answered(const std::optional<QString>& answerSdp)
{
    if (!answerSdp) {
        giveUp(QStringLiteral("không trả lời được lời mời của máy khách"), RtcStall::Reason::failedHere);
        return;
    }
    // A link closed meanwhile has no connection left, and its answer is not sent.
    if (peer())
        if (const auto onSignal = callbacks().onSignal)
            onSignal(RtcSignal::answer(*answerSdp));
}

void WebrtcLink::giveUpUnlessOpen()
{
    // Open::stays makes this do nothing for a link whose channel already opened.
    giveUp(QStringLiteral("kênh chưa mở sau thời gian chờ"), std::nullopt, Open::stays);
}

void WebrtcLink::giveUp(const QString& what, std::optional<RtcStall::Reason> reason, Open open)
{
    bool opened = false;
    {
        QMutexLocker lock(&khoa_);
        // gaveUp_ stops a second give-up even before close() has run.
        if (dongRoi_ || gaveUp_ || (moRoi_ && open == Open::stays))
            return;
        gaveUp_ = true;
        opened = moRoi_;
        // With no reason passed in, stall_ picks one from what both sides offered, still under the
        // lock.
        reason = reason.value_or(stall_.reason());
    }
    // A channel that was open is lost without a word to the browser: its own side closes too.
    const QString why = opened ? QString() : QStringLiteral(" — ") + RtcStall::logText(*reason);
    streamLog(logPrefix + what + why + QStringLiteral(" — ở lại đường qua máy chủ ghép nối"));
    if (!opened)
        if (const auto onSignal = callbacks().onSignal)
            onSignal(RtcSignal::failed(RtcStall::code(*reason)));
    close();
}

void WebrtcLink::close()
{
    std::shared_ptr<rtc::PeerConnection> pc;
    {
        QMutexLocker lock(&khoa_);
        if (dongRoi_)
            return;
        // The flags flip, and the channel and connection leave the link, in one locked step. A
        // racing or re-entrant close() then stops at the guard above.
        dongRoi_ = true;
        moRoi_ = false;
        dc_.reset();
        pc = std::move(pc_);
    }
    // The layer closes the channel before the connection, away from this thread; the link stays
    // alive until it is done.
    if (pc)
        pc->close([keep = weak_from_this().lock()] {});
    // onClose runs once per link, with no lock held.
    if (const auto onClose = callbacks().onClose)
        onClose();
}

} // namespace ryn
