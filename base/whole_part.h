#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>

namespace ryn {

// The whole part of a number (toward zero) as an integer. NaN gives 0 and values beyond qint64 give
// its nearest end, so that a figure from a peer, or a ratio of two, never overflows a conversion.
inline qint64 wholePart(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double; every double below it converts.
    if (value >= 0x1p63)
        return std::numeric_limits<qint64>::max();
    if (value <= -0x1p63)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

} // namespace ryn
