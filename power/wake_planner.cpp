#include "power/wake_planner.h"

#include "power/slot_text.h"

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

// The first slot comes no earlier than this after now, so there is time to set it.
constexpr qint64 leadSeconds = 60;
// The default plan covers at least this far ahead.
constexpr double coveredMinutes = 120.0;
// Hours scanned for a window that is not the whole day: any window comes round within them.
constexpr int partialDayHours = 26;

int stepMinutes(int intervalMinutes)
{
    return std::max(intervalMinutes, 5);
}

// The start of the local hour that holds `instant`.
QDateTime hourStart(const QDateTime& instant, const QTimeZone& zone)
{
    const QTime local = instant.toTimeZone(zone).time();
    return instant.addMSecs(-(qint64(local.minute()) * 60000 + qint64(local.second()) * 1000 + local.msec()));
}

} // namespace

bool WakeWindow::isWholeDay() const
{
    return (startHour == 0 && endHour == 24) || startHour == endHour;
}

bool WakeWindow::admits(int hour) const
{
    if (isWholeDay())
        return true;
    if (endHour >= startHour)
        return startHour <= hour && hour < endHour;
    return hour >= startHour || hour < endHour;
}

int WakePlanner::defaultSlotCount(int intervalMinutes)
{
    const int count = int(std::ceil(coveredMinutes / stepMinutes(intervalMinutes)));
    return std::clamp(count, 8, 24);
}

QList<PlannedSlot> WakePlanner::plan(const WakeWindow& window, const QDateTime& now, const QTimeZone& zone,
                                     std::optional<int> limit)
{
    const int count = limit.value_or(defaultSlotCount(window.intervalMinutes));
    const int step = stepMinutes(window.intervalMinutes);
    const QDateTime threshold = now.addSecs(leadSeconds);
    const bool wholeDay = window.isWholeDay();
    const int perHour = window.intervalMinutes <= 60 ? 60 / step : 1;
    const int hours = wholeDay ? std::max(count / perHour + 2, 2) : partialDayHours;

    QList<PlannedSlot> planned;
    QDateTime hour = hourStart(threshold, zone);
    for (int h = 0; h < hours; ++h, hour = hour.addSecs(3600)) {
        for (int minute = 0; minute < 60; minute += step) {
            const QDateTime candidate = hour.addSecs(qint64(minute) * 60);
            if (candidate < threshold || !window.admits(candidate.toTimeZone(zone).time().hour()))
                continue;
            planned.append({candidate, SlotText::of(candidate, zone)});
            if (planned.size() >= count)
                return planned;
        }
    }
    return planned;
}

} // namespace ryn
