#pragma once

#include "viewer/client/bo_dem_jitter.h"
#include "viewer/client/dong_ho_phat.h"

#include <optional>

namespace ryn {

// When each received frame is shown: the jitter buffer's delay on the playback clock, and the
// playback generation that makes every waiting frame stale when a play time goes backwards (a
// re-anchored or pulled-back clock), so that the picture never runs backwards. Pure; times are
// media-clock seconds.
struct PlaybackSchedule {
    struct Slot {
        double playAt = 0;
        // The generation the frame is shown under; it is shown only while it is still current.
        int generation = 0;
    };

    // The previous frame was held by a delay above zero (the jitter buffer's hysteresis).
    bool dangDemJitter = false;
    DongHoPhat dongHoPhat;
    // Play time of the previous frame; nothing at the start and after a refresh.
    std::optional<double> mocPhatTruoc;
    int theHeDem = 0;
    // Flushes since the schedule was made.
    int soLanBoHangDoiPhat = 0;

    // The slot of a frame of source time `source` arriving at `now`. A play time before the
    // previous one flushes: the frames waiting become stale (and a log line says so), this one
    // is shown under the new generation.
    Slot next(double source, double now, BoDemJitter::CheDo mode, double jitterMs);

    // A picture refresh: a fresh clock, every waiting frame stale, no previous play time.
    void refresh();
};

} // namespace ryn
