/*
 * Watches for wakes by ticking on a boot-relative clock and reporting any tick gap above the wake
 * gap through the callback. isNewWake debounces wakes from any source against the last one
 * handled.
 */
#include "power/wake_watch.h"

namespace ryn {

WakeWatch::WakeWatch(PowerClock& clock, const PowerTimes& times, std::function<void(const QString&)> foundWake)
    : clock_(clock)
    , times_(times)
    , foundWake_(std::move(foundWake))
{
}

void WakeWatch::start()
{
    lastTick_ = clock_.sinceBoot();
    timer_ = clock_.schedule(times_.wakeWatchTick, times_.wakeWatchTick, [this] { tick(); });
}

void WakeWatch::stop()
{
    timer_.reset();
}

bool WakeWatch::isNewWake()
{
    const std::chrono::milliseconds now = clock_.sinceBoot();
    if (lastWake_ && now - *lastWake_ < times_.wakeDebounce)
        return false;
    lastWake_ = now;
    // Restarting the tick gap keeps the next tick from reporting the sleep just handled a second
    // time.
    lastTick_ = now;
    return true;
}

void WakeWatch::tick()
{
    const std::chrono::milliseconds now = clock_.sinceBoot();
    const std::chrono::milliseconds gap = now - lastTick_;
    lastTick_ = now;
    if (gap > times_.wakeGap)
        foundWake_(QStringLiteral("khe thời gian %1s").arg(std::chrono::duration_cast<std::chrono::seconds>(gap).count()));
}

} // namespace ryn
