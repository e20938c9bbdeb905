#pragma once

#include "host/capture/picture_pool.h"
#include "host/capture/screen_sample.h"
#include "platform/codec/picture_scaler.h"
#include "platform/x11/x_screen_grabber.h"

#include <deque>
#include <optional>

namespace ryn {

// Turns the X screen's pictures into samples for the frame path: scaled and converted into pooled
// pictures of the output size, with the changed areas scaled alike. A pooled picture still holds
// what was converted into it before; only what changed since then is converted again, so that the
// cost follows the change. Every sample is a picture of its own, so the frame path may always
// change what it gets. Used on the capture queue only.
class SampleBuilder {
public:
    // Changes remembered; a pooled picture older than that is converted whole.
    static constexpr size_t historyLimit = 16;

    struct Captured {
        XScreenGrabber::Grab grab;
        std::optional<ScreenSample> sample;
    };

    // Nothing when the grab holds no pixels or they cannot be converted.
    std::optional<ScreenSample> build(const XScreenGrabber::Grab& grab, QSize output, qint64 pts);
    // Grabs and builds the sample in one, converting the rows that have come in while the grabber
    // reads the rest. A grab that finds nothing changed gives a sample only when `evenUnchanged`.
    Captured capture(XScreenGrabber& grabber, bool drawPointer, QSize output, qint64 pts, bool evenUnchanged);
    // The next sample converts afresh (the output changed).
    void forget() { validFrom_ = generation_ + 1; }

private:
    struct Change {
        quint64 generation;
        // In the grab's pixels.
        QList<QRect> areas;
    };

    static bool hasPixels(const XScreenGrabber::Grab& grab);
    // Takes a picture for the grab and starts converting into it what it lacks.
    void begin(const XScreenGrabber::Grab& grab, QSize output);
    // Waits for the conversion begun; the sample when it and the grab succeeded.
    std::optional<ScreenSample> end(const XScreenGrabber::Grab& grab, QSize output, qint64 pts);
    // The changed areas a picture of that generation lacks; nothing when it must be converted whole.
    std::optional<QList<QRect>> changedSince(quint64 held, QSize size) const;

    PictureScaler scaler_;
    PicturePool pool_;
    // The picture being converted into, between begin and end.
    std::optional<PicturePool::Writable> pending_;
    // Numbers the grabs; pooled pictures carry the number of the grab they hold.
    quint64 generation_ = 0;
    // Pictures of an older generation are converted whole.
    quint64 validFrom_ = 1;
    // The changes of the latest grabs, oldest first.
    std::deque<Change> history_;
};

} // namespace ryn
