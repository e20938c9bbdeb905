#include "host/server/guest_arrival.h"

#include "base/media_time.h"
#include "host/server/stream_server.h"

namespace ryn {

void GuestArrival::begin() { waitForProfile(++arrival_, timing_.profileWaits); }

void GuestArrival::waitForProfile(quint64 arrival, int waitsLeft)
{
    if (arrival != arrival_)
        return;
    if (server_.phien()->daNhanLinkProfile || waitsLeft <= 0) {
        arrive(arrival);
        return;
    }
    server_.queue().asyncAfter(timing_.profileWait, [this, arrival, waitsLeft] { waitForProfile(arrival, waitsLeft - 1); });
}

void GuestArrival::arrive(quint64 arrival)
{
    ScreenEncoder& encoder = server_.phien()->encoder;
    const ScreenEncoderConfig config = server_.desiredConfig();
    if (encoder.matchesRunningConfig(config)) {
        greet(arrival);
        return;
    }
    const QList<quint32> displays = encoder.displayIDs();
    const qint64 index = encoder.currentDisplayIndex();
    const std::optional<quint32> display =
        index >= 0 && index < displays.size() ? std::optional<quint32>(displays.at(index)) : std::nullopt;
    // Whatever the rebuild's outcome, the viewer gets its description and a key frame.
    encoder.rebuildCapture(display, config, QStringLiteral("khách mới vào"))
        .then(server_.queue().context(), [this, arrival] { greet(arrival); });
}

void GuestArrival::greet(quint64 arrival)
{
    // A newer arrival greets instead; an abandoned one's capture start was undone by the
    // encoder's stop.
    if (arrival != arrival_)
        return;
    PhienKhach& phien = *server_.phien();
    phien.encoder.setBitrate(phien.currentBitrate);
    phien.lanDoiBacPhanGiai = mediaTime();
    server_.sendHello();
    phien.encoder.wantKeyframe = true;
}

} // namespace ryn
