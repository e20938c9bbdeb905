#pragma once

#include "protocol/session/picture_rate.h"
#include "protocol/store/user_text.h"

#include <QSize>

#include <optional>

namespace ryn {

// What a host sends its viewer, as the host panel tells it: the size of the pictures now and how
// many left a second, counted as the viewer counts the ones it receives (PictureRate: each picture
// stands for its capture interval), so that the figure is never above the capture's rate, however
// the pictures bunch on their way out. Main thread.
class SentPictures {
public:
    // Pictures that have not left for this long have stopped: the rate is no longer read, and the
    // next picture begins a new count.
    static constexpr double windowSeconds = 2.0;

    // `now`: the media time (seconds) the first count starts at.
    explicit SentPictures(double now) : rate_(now) {}

    // A picture of that size, captured at `capturedAt` (the capture's clock, seconds) at
    // `captureFps` a second, left at `now` (the media clock).
    void pictureSent(QSize size, double capturedAt, double captureFps, double now);
    // The rate over the time since the last reading, which ends at `now`, becomes the one told.
    void readRate(double now);
    // "1024×576 · 12.5 fps" with the rate last read, or "1280×720 · held by the link" when
    // `heldByLink`; nothing before the first picture of a known size.
    std::optional<UserText> line(bool heldByLink = false) const;
    // Whether a picture left within the window ending at `now`: the rate may still change.
    bool counting(double now) const;
    // A new guest: nothing sent, nothing counted.
    void clear();

private:
    QSize size_;
    PictureRate rate_;
    std::optional<double> lastSentAt_;
    double perSecond_ = 0;
};

} // namespace ryn
