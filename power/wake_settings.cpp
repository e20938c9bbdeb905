/*
 * Reads the scheduled-wake settings from the user's defaults key by key. Each value falls back on
 * its own to a default-constructed WakeSettings, and nothing is range-checked here.
 */
#include "power/wake_settings.h"

#include <limits>

namespace ryn {

namespace {

// A whole number that fits an int, as stored (the INI file keeps it as text); nothing else.
int storedInt(const UserDefaults& defaults, const QString& key, int fallback)
{
    const QVariant value = defaults.value(key);
    // A bool or a double would otherwise convert to a whole number, so both are refused by type
    // before any conversion.
    if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::Double)
        return fallback;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    // A missing key fails the conversion. A text like "3000000000" converts but does not fit an
    // int. Both give the fallback.
    if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return fallback;
    return int(number);
}

} // namespace

WakeSettings WakeSettings::load(const UserDefaults& defaults)
{
    const WakeSettings fallback;
    WakeSettings settings;
    settings.enabled = defaults.boolValue(WakeKeys::wakeSchedule, fallback.enabled);
    settings.intervalMinutes = storedInt(defaults, WakeKeys::intervalMinutes, fallback.intervalMinutes);
    settings.awakeWindowSeconds = storedInt(defaults, WakeKeys::awakeWindow, fallback.awakeWindowSeconds);
    settings.evenOnBattery = defaults.boolValue(WakeKeys::evenOnBattery, fallback.evenOnBattery);
    settings.windowStartHour = storedInt(defaults, WakeKeys::windowStartHour, fallback.windowStartHour);
    settings.windowEndHour = storedInt(defaults, WakeKeys::windowEndHour, fallback.windowEndHour);
    return settings;
}

} // namespace ryn
