/*
 * Reads the steady clock's count since its arbitrary epoch in three units: fractional seconds as a
 * double, and whole microseconds and nanoseconds as integers.
 */
#include "base/media_time.h"

#include <chrono>

namespace ryn {

double mediaTime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

qint64 mediaTimeMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

quint64 mediaTimeNanoseconds()
{
    return quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                       .count());
}

} // namespace ryn
