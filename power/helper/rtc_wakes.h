#pragma once

#include "power/helper/wake_alarm.h"

namespace ryn::helper {

// The real-time clock holds one alarm: after every change it is set to the earliest wake still
// to come, or switched off when none is left.
class RtcWakes : public WakeAlarm {
public:
    explicit RtcWakes(const HelperSystem& system) : system_(system) {}

    int add(WakeBook& book, const WakeAdd& wake) override;
    int cancel(WakeBook& book, const std::string& text) override;

private:
    int program(const WakeBook& book);

    const HelperSystem& system_;
};

} // namespace ryn::helper
