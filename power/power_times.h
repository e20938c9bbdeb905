#pragma once

#include "platform/process/command_runner.h"

#include <chrono>

namespace ryn {

// The power manager's times. The defaults are the real ones; the manager's tests run them at
// once on a clock whose time they move themselves.
struct PowerTimes {
    // The clock that finds wakes the system did not announce ticks this often...
    std::chrono::milliseconds wakeWatchTick{20000};
    // ...and a gap between two ticks longer than this was a sleep.
    std::chrono::milliseconds wakeGap{60000};
    // Wakes closer together than this are one wake.
    std::chrono::milliseconds wakeDebounce{30000};
    // An awake window nobody waits for ends this long after the pairing server said so.
    std::chrono::milliseconds nobodyWaiting{8000};
    // The wake schedule is planned and set again this often.
    std::chrono::milliseconds renewal{1800000};
    // Before a sleep, the system waits this long after the hook, so its notice can leave.
    std::chrono::milliseconds sleepNoticePause{150};
    std::chrono::milliseconds commandLimit = CommandRunner::defaultLimit;
    // The grant may ask the user for an administrator's password.
    std::chrono::milliseconds grantLimit{300000};
    // An apply slower than this is marked in the log: it eats into the shortened awake window.
    std::chrono::milliseconds slowApply{5000};
};

} // namespace ryn
