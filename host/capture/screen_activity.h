#pragma once

#include "host/capture/screen_sample.h"

#include <QList>
#include <QMutex>

#include <limits>

namespace ryn {

// How busy the screen and the guest are, as the frame path sees it: when the guest last sent
// input, how much of the recent pictures changed, and when a picture last went to the compressor.
// From these it tells a static picture of an idle guest, which is encoded only at the idle rate.
// Times are seconds on the monotonic clock, passed in. The input stamp and the history have a lock
// each, for the server's thread; the rest belongs to the capture queue.
class ScreenActivity {
public:
    // Dirty fractions kept for the server's bit-rate ceiling: at most this many, of at most this
    // many seconds back (a picture comes only when the screen changes, so a still screen adds none).
    static constexpr int dirtyHistoryLimit = 45;
    static constexpr double dirtyHistorySeconds = 1.5;
    // Below this fraction of its area changed, a picture counts as static.
    static constexpr double staticThreshold = 0.001;
    // The guest counts as idle once its last input is older than this.
    static constexpr double inputQuietSeconds = 0.8;

    // The changed part of the picture's area: 0 for an unchanged picture, 1 when unknown, above 1
    // when changed areas overlap.
    static double dirtyFraction(const FrameInfo& info, const Picture& picture);

    void stampInteraction(double now);
    void recordDirtyFraction(double fraction, double now);
    // The dirty fractions of the recent pictures, oldest first; when pictures came before but none
    // of late, the screen has been still: a single 0.
    QList<double> vungDoiGanNhat(double now) const;
    // No picture has changed for that many seconds (none ever did counts as still).
    bool stillFor(double seconds, double now) const;

    // Whether a picture with that changed fraction, taken now, may be left out: the guest is idle,
    // the picture is static and the last encode is younger than one idle frame (`idleFps` taken
    // as at least 1).
    bool isStatic(double fraction, double now, qint64 idleFps) const;
    // Seconds from `now` until a static picture may be encoded again.
    double untilIdleFrame(double now, qint64 idleFps) const;
    // A picture went to the compressor now.
    void markEncoded(double now) { lanMaHoaGanNhat_ = now; }

private:
    mutable QMutex thaoTacLock_;
    double lanThaoTacGanNhat_ = std::numeric_limits<double>::lowest();

    struct Dirty {
        double fraction;
        double at;
    };
    mutable QMutex vungDoiLock_;
    QList<Dirty> vungDoiGanNhat_;
    double lastChangeAt_ = std::numeric_limits<double>::lowest();

    // The capture queue's own.
    double lanMaHoaGanNhat_ = 0;
};

} // namespace ryn
