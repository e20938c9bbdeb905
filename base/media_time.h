#pragma once

#include <QtGlobal>

namespace ryn {

// Seconds on the monotonic clock: what frame times, input stamps and pacing are measured in.
// Never jumps with the wall clock; its zero is arbitrary.
double mediaTime();

// The same clock in whole microseconds, the unit of presentation times.
qint64 mediaTimeMicroseconds();

// The same clock in whole nanoseconds, the unit a viewer's ping carries.
quint64 mediaTimeNanoseconds();

} // namespace ryn
