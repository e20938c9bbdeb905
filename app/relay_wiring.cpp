#include "app/relay_wiring.h"

#include "host/server/stream_server.h"
#include "pairing/relay_link.h"
#include "pairing/webrtc_link.h"

namespace ryn {

void wireRelay(StreamServer& server, RelayLink& link, const std::weak_ptr<const void>& owner)
{
    server.queue().sync([&server, &link, owner] {
        server.tranNguoiXem = [] { return maxViewers; };
        server.guiBaoCaoChatLuong = [&link, owner](const QString& path, double rtt, double jitter, double loss,
                                                    double kbps, double seconds, double punchMs) {
            if (const auto alive = owner.lock())
                link.sendReport(path, rtt, jitter, loss, kbps, seconds, punchMs);
        };
        // No direct pipe yet: no health, no STUN endpoint, no punch, nothing to pace.
        server.sucKhoeOngThang = [] { return std::optional<DirectPipe::Health>(); };
        server.layStun = [] { return QString(); };
        server.ducLoMs = [] { return 0.0; };
        server.capNhatPacing = [](qint64) {};
        server.capNhatChanLe = [](bool) {};
    });
    // Browser viewers' sessions move to data channels on webrtcbin; the server makes each link with
    // the STUN endpoint that `layStun` gives.
    server.setRtcLinkFactory(WebrtcLink::factory());
    link.setOnTranTocDo([&server, owner](qint64 bitsPerSecond) {
        if (const auto alive = owner.lock())
            server.setTranRelay(bitsPerSecond);
    });
}

} // namespace ryn
