#pragma once

#include "power/helper/wake_alarm.h"

namespace ryn::helper {

// Each wake is a transient systemd timer, "ryn-wake-<unix seconds>.timer", with WakeSystem set,
// elapsing at the instant written in UTC: no time zone or doubled hour can move it.
class SystemdWakes : public WakeAlarm {
public:
    explicit SystemdWakes(const HelperSystem& system) : system_(system) {}

    int add(WakeBook& book, const WakeAdd& wake) override;
    int cancel(WakeBook& book, const std::string& text) override;

    static std::string unitName(std::int64_t at);
    // "2026-03-29 00:30:00 UTC"
    static std::string calendarText(std::int64_t at);

private:
    int stop(std::int64_t at);

    const HelperSystem& system_;
};

} // namespace ryn::helper
