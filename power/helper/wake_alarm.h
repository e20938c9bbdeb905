#pragma once

#include "power/helper/helper_request.h"
#include "power/helper/helper_system.h"
#include "power/helper/wake_book.h"

#include <memory>

namespace ryn::helper {

// A way of waking the machine at a set time. Both need the real-time clock's wake alarm; where
// systemd runs it owns that alarm, so wakes become its timers, and otherwise rtcwake programs the
// alarm directly.
class WakeAlarm {
public:
    enum class Kind { systemd, rtcwake, none };

    virtual ~WakeAlarm() = default;
    // Exit statuses.
    virtual int add(WakeBook& book, const WakeAdd& wake) = 0;
    virtual int cancel(WakeBook& book, const std::string& text) = 0;

    // Read from files anyone may read, so the application can ask too, without root.
    static Kind available(const std::string& root);
    static const char* name(Kind kind);
    // Nothing for Kind::none.
    static std::unique_ptr<WakeAlarm> make(Kind kind, const HelperSystem& system);
};

} // namespace ryn::helper
