#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace ryn {

// The hours in which the machine wakes, and how often.
struct WakeWindow {
    int intervalMinutes = 5;
    int startHour = 0;
    int endHour = 24;

    // 0 to 24, or the same hour twice.
    bool isWholeDay() const;
    // Whether an hour of the day (0 to 23) lies in the window, which may run over midnight.
    bool admits(int hour) const;
};

struct PlannedSlot {
    QDateTime at;
    QString text;

    bool operator==(const PlannedSlot&) const = default;
};

// Plans the rolling list of wake slots: every `intervalMinutes` (at least 5) from the top of each
// hour, inside the window, from a minute after `now` on, in time order. Hours follow one another
// as real time does: a clock change skips the missing hour and plans a doubled one twice, its two
// slots with one text. Pure: `now` and the zone come from the caller.
struct WakePlanner {
    static int defaultSlotCount(int intervalMinutes);
    static QList<PlannedSlot> plan(const WakeWindow& window, const QDateTime& now, const QTimeZone& zone,
                                   std::optional<int> limit = std::nullopt);
};

} // namespace ryn
