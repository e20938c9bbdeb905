/*
 * Works out why a WebRTC link did not open from per-side candidate counts, whether any candidate
 * reaches beyond its network, and whether ICE connected, then maps each reason to a browser code
 * and a log line. Candidate lines are split on spaces and judged by their type field, with host
 * addresses passed to P2P::isPublicAddress.
 */
#include "pairing/rtc_stall.h"

#include "platform/net/address_text.h"
#include "protocol/udp/socket_address.h"

#include <QHostAddress>
#include <QStringList>

#include <iterator>

namespace ryn {

namespace {

// What each reason is called: its code for the browser and its line in the log.
struct ReasonWords {
    RtcStall::Reason reason;
    const char* code;
    const char* logText;
};

// wordsOf searches these rows in order; only the last row's position matters, since it is the
// fallback, and both texts go through QString::fromUtf8.
constexpr ReasonWords reasonWords[] = {
    {RtcStall::Reason::noWebrtc, "no-webrtc", "máy này chưa có WebRTC"},
    {RtcStall::Reason::noViewerCandidates, "no-candidates", "máy khách không gửi địa chỉ nào"},
    {RtcStall::Reason::noPublicAddress, "no-public-address",
     "không bên nào có địa chỉ công khai, mạng riêng của hai bên không thông nhau"},
    {RtcStall::Reason::hostNoPublicAddress, "host-no-public-address",
     "máy này không biết địa chỉ công khai của mình (STUN không trả lời)"},
    {RtcStall::Reason::viewerNoPublicAddress, "viewer-no-public-address",
     "máy khách chỉ đưa địa chỉ trong mạng riêng của nó (STUN của nó không trả lời)"},
    {RtcStall::Reason::blocked, "blocked",
     "hai bên có địa chỉ công khai nhưng không gói kiểm tra nào đi thẳng qua được bộ định tuyến"},
    {RtcStall::Reason::notOpened, "not-opened", "ICE đã nối nhưng kênh không mở"},
    {RtcStall::Reason::failedHere, "failed", "đường thẳng hỏng ở máy này"},
};

const ReasonWords& wordsOf(RtcStall::Reason reason)
{
    for (const ReasonWords& words : reasonWords)
        if (words.reason == reason)
            return words;
    // Its last row, the failure here, also stands for a value outside the enumeration.
    return reasonWords[std::size(reasonWords) - 1];
}

} // namespace

bool RtcStall::reachesBeyond(const QString& candidate)
{
    // SkipEmptyParts makes runs of spaces one separator so field positions stay fixed; an "a="
    // prefix only changes field 0, which is never read.
    const QStringList fields = candidate.split(u' ', Qt::SkipEmptyParts);
    // foundation, component, transport, priority, address, port, "typ", type
    if (fields.size() < 8 || fields.at(6) != u"typ")
        return false;
    const QString& type = fields.at(7);
    // A browser's name under ".local" hides its address and reads as none.
    const bool publicHost = type == u"host" && P2P::isPublicAddress(net::addressFromText(fields.at(4)));
    return type == u"srflx" || type == u"prflx" || type == u"relay" || publicHost;
}

void RtcStall::seen(Side& side, const QString& candidate)
{
    ++side.candidates;
    // beyond latches: once one candidate reaches beyond, later private ones cannot clear it, and
    // the count is only used to tell none from some.
    side.beyond = side.beyond || reachesBeyond(candidate);
}

RtcStall::Reason RtcStall::reason() const
{
    // The checks run in rank order: an ICE connection outranks every address finding and an empty
    // viewer list comes before any comparison. For example, viewer private only and host public
    // gives viewerNoPublicAddress. reason never returns noWebrtc or failedHere.
    if (iceConnected_)
        return Reason::notOpened;
    if (viewer_.candidates == 0)
        return Reason::noViewerCandidates;
    if (!host_.beyond && !viewer_.beyond)
        return Reason::noPublicAddress;
    if (!host_.beyond)
        return Reason::hostNoPublicAddress;
    if (!viewer_.beyond)
        return Reason::viewerNoPublicAddress;
    return Reason::blocked;
}

QString RtcStall::code(Reason reason)
{
    return QString::fromUtf8(wordsOf(reason).code);
}

QString RtcStall::logText(Reason reason)
{
    return QString::fromUtf8(wordsOf(reason).logText);
}

} // namespace ryn
