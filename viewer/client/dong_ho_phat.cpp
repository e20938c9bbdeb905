/*
 * Maps each frame's source time to a viewer time through an anchor. It anchors afresh when the
 * projection leaves the band around now. Each time a window closes, a lead more negative than the
 * tolerance becomes a pull-back on the anchor, taken a bounded step per frame.
 */
#include "viewer/client/dong_ho_phat.h"

#include <algorithm>

namespace ryn {

double DongHoPhat::playTime(double source, double now, double delay)
{
    const double target = now + delay;
    if (!goc) {
        goc = Goc{source, target};
        mocCuaSo = now;
        return target;
    }
    double projected = goc->phat + (source - goc->nguon);
    if (projected < now - Limits::behind || projected > now + Limits::ahead) {
        ++soLanDatLai;
        // Re-anchoring leaves the window start and any pending pull-back as they were.
        goc = Goc{source, target};
        return target;
    }
    const double lead = target - projected;
    duSomNhat = duSomNhat ? std::min(*duSomNhat, lead) : lead;
    if (now - mocCuaSo >= Limits::window) {
        if (*duSomNhat < -Limits::tolerance)
            canKeo += -Limits::tolerance - *duSomNhat;
        duSomNhat.reset();
        mocCuaSo = now;
    }
    if (canKeo > 0) {
        const double step = std::min(canKeo, canKeo > Limits::largeSurplus ? Limits::largeStep : Limits::step);
        canKeo -= step;
        goc->phat -= step;
        projected -= step;
    }
    // Clamped so that a frame projected into the past but inside the band plays at once, without
    // re-anchoring.
    return std::max(projected, now);
}

void DongHoPhat::reset()
{
    goc.reset();
    duSomNhat.reset();
    mocCuaSo = 0;
    canKeo = 0;
}

} // namespace ryn
