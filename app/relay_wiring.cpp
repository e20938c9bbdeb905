/*
 * Connects a stream server and a relay link both ways: the pairing callbacks let the server read
 * from and report to the link, and the link's callbacks push speed, direct peer and caller
 * addresses into the server. Every callback captures both by reference together with a weak owner,
 * and locks that owner first, so once it is gone a callback skips the other object, returning
 * nullopt, an empty string or 0.0 where a value is wanted.
 */
#include "app/relay_wiring.h"

#include "host/server/stream_server.h"
#include "pairing/relay_link.h"
#include "pairing/webrtc_link.h"

namespace ryn {

void wireRelay(StreamServer& server, RelayLink& link, const std::weak_ptr<const void>& owner)
{
    StreamServerPairing pairing;
    // The viewer limit is always the fixed maxViewers, with no call to the link.
    pairing.tranNguoiXem = [] { return maxViewers; };
    pairing.guiBaoCaoChatLuong = [&link, owner](const QString& path, double rtt, double jitter, double loss, double kbps,
                                                double seconds, double punchMs) {
        if (const auto alive = owner.lock())
            link.sendReport(path, rtt, jitter, loss, kbps, seconds, punchMs);
    };
    pairing.sucKhoeOngThang = [&link, owner] {
        const auto alive = owner.lock();
        return alive ? link.directPipeHealth() : std::nullopt;
    };
    pairing.layStun = [&link, owner] {
        const auto alive = owner.lock();
        return alive ? link.stun() : QString();
    };
    pairing.ducLoMs = [&link, owner] {
        const auto alive = owner.lock();
        return alive ? link.ducLoMs() : 0.0;
    };
    pairing.capNhatPacing = [&link, owner](qint64 bitsPerSecond) {
        if (const auto alive = owner.lock())
            link.setTocDoMucTieu(bitsPerSecond);
    };
    pairing.capNhatChanLe = [&link, owner](bool on) {
        if (const auto alive = owner.lock())
            link.setChanLeMongMuon(on);
    };
    // The pairing is set before the RTC factory, since each WebrtcLink the server makes takes its
    // STUN endpoint through layStun.
    server.setPairing(std::move(pairing));
    // Browser viewers' sessions move to data channels on webrtcbin; the server makes each link with
    // the STUN endpoint that `layStun` gives.
    server.setRtcLinkFactory(WebrtcLink::factory());
    // From here the direction reverses: the link calls these and the server is changed.
    link.setOnTranTocDo([&server, owner](qint64 bitsPerSecond) {
        if (const auto alive = owner.lock())
            server.setTranRelay(bitsPerSecond);
    });
    link.setOnOngThang([&server, owner](const QString& peerHost) {
        if (const auto alive = owner.lock())
            server.setDirectPeer(peerHost);
    });
    link.setOnCallerAddress([&server, owner](const QString& caller, const QString& address) {
        if (const auto alive = owner.lock())
            server.setCallerAddress(caller, address);
    });
}

} // namespace ryn
