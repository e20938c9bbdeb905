/*
 * Folds each arrival time into a smoothed interval and jitter. The first call only records the
 * time, and the first interval seeds the average. Later jitter updates measure against the average
 * before it moves.
 */
#include "viewer/client/arrival_jitter.h"

#include <cmath>

namespace ryn {

void ArrivalJitter::frameArrived(double now)
{
    if (khungTruocLuc > 0) {
        const double interval = (now - khungTruocLuc) * 1000;
        if (interval < pauseMs) {
            if (khoangKhungTB == 0) {
                khoangKhungTB = interval;
            } else {
                jitterMs += (std::abs(interval - khoangKhungTB) - jitterMs) / smoothing;
                khoangKhungTB += (interval - khoangKhungTB) / smoothing;
            }
        }
    }
    khungTruocLuc = now;
}

} // namespace ryn
