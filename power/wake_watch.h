#pragma once

#include "power/power_clock.h"
#include "power/power_times.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ryn {

// Notices wakes. The system announces most; for the rest a clock ticks every 20 s on the main
// thread and a gap of more than 60 s between two ticks was a sleep. The gap is measured on the
// time since boot, which goes on during a sleep (the monotonic clock stops, and would never show
// the gap) and which setting the wall clock does not move. Wakes within 30 s of a handled one are
// the same wake.
class WakeWatch {
public:
    WakeWatch(PowerClock& clock, const PowerTimes& times, std::function<void(const QString& reason)> foundWake);

    void start();
    void stop();
    // Whether a wake, announced or found, is a new one; if so, it becomes the last one handled.
    bool isNewWake();

private:
    void tick();

    PowerClock& clock_;
    PowerTimes times_;
    std::function<void(const QString&)> foundWake_;
    std::chrono::milliseconds lastTick_{0};
    std::optional<std::chrono::milliseconds> lastWake_;
    std::unique_ptr<PowerTimer> timer_;
};

} // namespace ryn
