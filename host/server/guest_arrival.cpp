#include "host/server/guest_arrival.h"

#include "host/server/phien_khach.h"

namespace ryn {

void GuestArrival::begin()
{
    Q_ASSERT(queue_.isCurrent());
    waitForProfile(++arrival_, timing_.profileWaits);
}

void GuestArrival::waitForProfile(quint64 arrival, int waitsLeft)
{
    if (arrival != arrival_)
        return;
    if (guestSession_.linkProfileArrived() || waitsLeft <= 0) {
        arrive(arrival);
        return;
    }
    queue_.asyncAfter(timing_.profileWait, [this, arrival, waitsLeft] { waitForProfile(arrival, waitsLeft - 1); });
}

void GuestArrival::arrive(quint64 arrival)
{
    ScreenEncoder& encoder = guestSession_.encoder();
    const ScreenEncoderConfig config = owner_.desiredConfig();
    if (encoder.matchesRunningConfig(config)) {
        greet(arrival);
        return;
    }
    // A capture still running for the guest before is retuned in place where it can be, else
    // started again on the display captured now. Whatever the outcome, the viewer gets its
    // description and a key frame.
    encoder.retune([config] { return config; }, QStringLiteral("khách mới vào"), ScreenEncoder::RetuneTiming::now,
                   [this, arrival](bool) { queue_.async([this, arrival] { greet(arrival); }); });
}

void GuestArrival::greet(quint64 arrival)
{
    // A newer arrival greets instead; an abandoned one's capture start was undone by the
    // encoder's stop.
    if (arrival != arrival_)
        return;
    owner_.resumeAdaptation();
    owner_.sendHello();
    guestSession_.encoder().requestKeyFrame();
}

} // namespace ryn
