#pragma once

// The root helper's command line: the only things it will do, in the only forms it accepts. Plain
// C++ without Qt, so that the program root runs stays small and the same checks serve the
// application, which writes these arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ryn::helper {

// Exit statuses, after sysexits.h.
enum Exit : int {
    success = 0,
    failure = 1,
    usage = 64,
    unavailable = 69,
    noPermission = 77,
};

// A wake's text, "MM/dd/yy HH:mm:ss", read as the local date and time it names (the year is
// 2000 + yy).
struct SlotTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const SlotTime&) const = default;
};

std::optional<SlotTime> parseSlotText(std::string_view text);

// A name the kernel could give a network interface, and that no program mistakes for an option.
bool isInterfaceName(std::string_view name);

// The furthest ahead a wake may be set.
inline constexpr std::int64_t maxWakeLeadSeconds = 48 * 3600;
// A new wake lies in the future, at most 48 h ahead.
bool isAcceptableWakeTime(std::int64_t at, std::int64_t now);

struct Check {};
struct WakeAdd {
    std::string text;
    std::int64_t at = 0; // Unix seconds
};
struct WakeCancel {
    std::string text;
};
struct WakeOnLanOn {
    std::string interface;
};
struct InstallGrant {};

using Request = std::variant<Check, WakeAdd, WakeCancel, WakeOnLanOn, InstallGrant>;

// The request these arguments (the program's name left out) make; nothing when they are outside
// the grammar:
//   check | wake-add <slot text> <unix seconds> | wake-cancel <slot text> | wol-on <interface>
//   | install-grant
std::optional<Request> parseRequest(const std::vector<std::string>& arguments);

} // namespace ryn::helper
