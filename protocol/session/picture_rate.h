#pragma once

#include <QtGlobal>

#include <optional>

namespace ryn {

// Pictures a second as a figure a person can trust: never more than the host's capture takes.
// Arrival times cannot tell it: pictures held up on the way come in a burst, and a reading made late
// covers more than its time. So each picture stands for the capture time since the one before it
// (by the host's capture times), and at least one interval of the capture's rate: the capture may
// take a picture early to make up for one taken late, which makes up time, not pictures. The first
// picture of a reading stands for no more than the part of the reading the others leave, so that
// motion after a pause is not lost in the pause, and a lone picture counts over the whole reading;
// pictures that stopped coming for half a second before the reading ends count over that time too.
// A picture not newer than the newest counted is a copy or was passed over; one far older means
// that the host's clock began again. Used from one thread at a time.
class PictureRate {
public:
    // `now`: this side's media time (seconds) the first reading starts at.
    explicit PictureRate(double now) : readAt_(now) {}

    // A picture the host captured at `capturedAt` (its clock, seconds), at a capture of
    // `captureFps` pictures a second (0 when not known), that came at `now`.
    void count(double capturedAt, double captureFps, double now);
    // Pictures a second since the last reading, which ends at `now`; a new reading begins.
    double read(double now);
    // A new count begins at `now`, what was counted before forgotten.
    void restart(double now);

private:
    struct First {
        double capturedAt = 0;
        // Capture time since the picture before it, when there was one.
        std::optional<double> gap;
        double interval = 0;
    };

    double readAt_;
    std::optional<double> newest_;
    double newestCameAt_ = 0;
    // This reading's pictures: the first, and the capture time the others stand for.
    std::optional<First> first_;
    qint64 pictures_ = 0;
    double othersStandFor_ = 0;
};

} // namespace ryn
