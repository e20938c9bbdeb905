/*
 * Picks the wake mechanism from what a root folder shows, names it, and builds the matching
 * implementation; the root prefix lets tests point at a temporary folder.
 */
#include "power/helper/wake_alarm.h"

#include "power/helper/rtc_wakes.h"
#include "power/helper/systemd_wakes.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ryn::helper {

WakeAlarm::Kind WakeAlarm::available(const std::string& root)
{
    // Without the clock's wake alarm neither mechanism can work, whatever tools exist; with it,
    // systemd is preferred over rtcwake, which must be executable.
    if (::access((root + "/sys/class/rtc/rtc0/wakealarm").c_str(), F_OK) != 0)
        return Kind::none;
    struct stat st {};
    if (::stat((root + "/run/systemd/system").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Kind::systemd;
    if (::access((root + Tools::rtcwake).c_str(), X_OK) == 0)
        return Kind::rtcwake;
    return Kind::none;
}

const char* WakeAlarm::name(Kind kind)
{
    switch (kind) {
    case Kind::systemd:
        return "systemd";
    case Kind::rtcwake:
        return "rtcwake";
    case Kind::none:
        break;
    }
    return "none";
}

std::unique_ptr<WakeAlarm> WakeAlarm::make(Kind kind, const HelperSystem& system)
{
    switch (kind) {
    case Kind::systemd:
        return std::make_unique<SystemdWakes>(system);
    case Kind::rtcwake:
        return std::make_unique<RtcWakes>(system);
    case Kind::none:
        break;
    }
    // Kind::none, and any value outside the enum, yields null.
    return nullptr;
}

} // namespace ryn::helper
