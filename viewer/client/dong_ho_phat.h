#pragma once

#include <optional>

namespace ryn {

// The playback clock: maps the host's frame times onto the viewer's clock so that frames keep the
// spacing they had at the source. It anchors afresh when the two clocks drift too far apart, and
// pulls the anchor slowly earlier when frames are held longer than the target delay needs. Only
// differences of source times are used, so the two clocks need no common origin. Pure; all times
// in seconds.
struct DongHoPhat {
    struct Limits {
        // A projection this far in the past, or this far ahead, anchors afresh.
        static constexpr double behind = 0.25;
        static constexpr double ahead = 1.0;
        // The span over which the smallest lead is looked for.
        static constexpr double window = 2.0;
        // A lead below minus this tolerance asks for a pull-back.
        static constexpr double tolerance = 0.005;
        // At most this much pull-back per frame...
        static constexpr double step = 0.002;
        // ...unless more than this is still to be pulled back: more than any jitter buffer holds,
        // a surplus left by an anchor on a frame that came late. It would keep every picture back
        // for seconds at 2 ms a frame, so it goes `largeStep` a frame instead: less than frames
        // 60 a second are apart, so that no frame is set before the one it follows.
        static constexpr double largeSurplus = 0.05;
        static constexpr double largeStep = 0.01;
    };

    struct Goc {
        double nguon = 0;
        double phat = 0;
    };

    // A source time and the viewer time at which it plays; nothing before the first frame and
    // after a reset.
    std::optional<Goc> goc;
    // Re-anchorings since the clock was made; a reset keeps the count.
    int soLanDatLai = 0;
    // Smallest (target - projection) of the current window.
    std::optional<double> duSomNhat;
    // Viewer time at which the current window started.
    double mocCuaSo = 0;
    // Pull-back still to apply to the anchor.
    double canKeo = 0;

    // The viewer time at which the frame of source time `source` is shown, held `delay` seconds
    // at least; never before `now`.
    double playTime(double source, double now, double delay);

    // Forgets the anchor and the window; the next frame anchors afresh.
    void reset();
};

} // namespace ryn
