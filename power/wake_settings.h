#pragma once

#include "base/user_defaults.h"
#include "power/wake_planner.h"

#include <QString>

namespace ryn {

// Where the power settings live in the user's defaults.
struct WakeKeys {
    static inline const QString wakeSchedule = QStringLiteral("ryndo.power.wakeSchedule");
    static inline const QString intervalMinutes = QStringLiteral("ryndo.power.intervalMinutes");
    static inline const QString windowStartHour = QStringLiteral("ryndo.power.windowStartHour");
    static inline const QString windowEndHour = QStringLiteral("ryndo.power.windowEndHour");
    static inline const QString awakeWindow = QStringLiteral("ryndo.power.awakeWindow");
    static inline const QString evenOnBattery = QStringLiteral("ryndo.power.evenOnBattery");
    // The texts of the wakes the helper accepted, so that a later apply, even in a later process,
    // cancels exactly those.
    static inline const QString scheduledSlots = QStringLiteral("ryndo.power.scheduledSlots");
};

// The settings of scheduled wake.
struct WakeSettings {
    bool enabled = false;
    int intervalMinutes = 5;
    int awakeWindowSeconds = 120;
    bool evenOnBattery = false;
    int windowStartHour = 0;
    int windowEndHour = 24;

    WakeWindow window() const { return {intervalMinutes, windowStartHour, windowEndHour}; }

    // Each value as stored, unchanged; one that is missing or of another type (a text, a
    // fraction, a number where a yes or no belongs) reads as its default.
    static WakeSettings load(const UserDefaults& defaults);
};

} // namespace ryn
