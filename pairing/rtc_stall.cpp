#include "pairing/rtc_stall.h"

#include "platform/net/address_text.h"
#include "protocol/udp/socket_address.h"

#include <QHostAddress>
#include <QStringList>

namespace ryn {

namespace {

// An address others reach from beyond its own network; a browser's name under ".local" hides its
// address and is not one.
bool isPublic(const QString& host)
{
    const QHostAddress address = net::addressFromText(host);
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast())
        return false;
    return !P2P::isPrivateIPv4(address);
}

} // namespace

bool RtcStall::reachesBeyond(const QString& candidate)
{
    const QStringList fields = candidate.split(u' ', Qt::SkipEmptyParts);
    // foundation, component, transport, priority, address, port, "typ", type
    if (fields.size() < 8 || fields.at(6) != u"typ")
        return false;
    const QString& type = fields.at(7);
    return type == u"srflx" || type == u"prflx" || type == u"relay" || (type == u"host" && isPublic(fields.at(4)));
}

void RtcStall::seen(Side& side, const QString& candidate)
{
    ++side.candidates;
    side.beyond = side.beyond || reachesBeyond(candidate);
}

RtcStall::Reason RtcStall::reason() const
{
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
    switch (reason) {
    case Reason::noWebrtc:
        return QStringLiteral("no-webrtc");
    case Reason::noViewerCandidates:
        return QStringLiteral("no-candidates");
    case Reason::noPublicAddress:
        return QStringLiteral("no-public-address");
    case Reason::hostNoPublicAddress:
        return QStringLiteral("host-no-public-address");
    case Reason::viewerNoPublicAddress:
        return QStringLiteral("viewer-no-public-address");
    case Reason::blocked:
        return QStringLiteral("blocked");
    case Reason::notOpened:
        return QStringLiteral("not-opened");
    case Reason::failedHere:
        break;
    }
    return QStringLiteral("failed");
}

QString RtcStall::logText(Reason reason)
{
    switch (reason) {
    case Reason::noWebrtc:
        return QStringLiteral("máy này chưa có WebRTC");
    case Reason::noViewerCandidates:
        return QStringLiteral("máy khách không gửi địa chỉ nào");
    case Reason::noPublicAddress:
        return QStringLiteral("không bên nào có địa chỉ công khai, mạng riêng của hai bên không thông nhau");
    case Reason::hostNoPublicAddress:
        return QStringLiteral("máy này không biết địa chỉ công khai của mình (STUN không trả lời)");
    case Reason::viewerNoPublicAddress:
        return QStringLiteral("máy khách chỉ đưa địa chỉ trong mạng riêng của nó (STUN của nó không trả lời)");
    case Reason::blocked:
        return QStringLiteral("hai bên có địa chỉ công khai nhưng không gói kiểm tra nào đi thẳng qua được bộ định tuyến");
    case Reason::notOpened:
        return QStringLiteral("ICE đã nối nhưng kênh không mở");
    case Reason::failedHere:
        break;
    }
    return QStringLiteral("đường thẳng hỏng ở máy này");
}

} // namespace ryn
