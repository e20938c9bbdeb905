/*
 * Checks the helper's arguments against its fixed grammar and turns them into a Request.
 * parseRequest picks the form by verb and argument count, and each argument is then checked by
 * shape and range. Slot texts must match "MM/dd/yy HH:mm:ss" character by character and name a
 * real date and time, Unix seconds are plain digits, and interface names keep to a small character
 * set.
 */
#include "power/helper/helper_request.h"

#include <algorithm>
#include <charconv>

namespace ryn::helper {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The two-digit number at `at`; nothing unless both are digits.
std::optional<int> twoDigits(std::string_view text, size_t at)
{
    // Reads text[at + 1] without a bounds check, so callers need two characters from `at`;
    // parseSlotText calls it only after the shape check.
    if (!isDigit(text[at]) || !isDigit(text[at + 1]))
        return std::nullopt;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2028 and 2000 are leap years, 2100 is not; month must be 1 to 12 because it indexes the
    // table.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

std::optional<std::int64_t> parseUnixSeconds(std::string_view text)
{
    // At most 12 digits (up to 999999999999), which fits int64, so from_chars cannot overflow;
    // signs, blanks and empty text are refused.
    if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::optional<Request> parseWakeAdd(const std::string& text, const std::string& seconds)
{
    const std::optional<std::int64_t> at = parseUnixSeconds(seconds);
    // The slot text and the seconds are each checked on their own, and the text is kept as given.
    if (!parseSlotText(text) || !at)
        return std::nullopt;
    return WakeAdd{text, *at};
}

} // namespace

std::optional<SlotTime> parseSlotText(std::string_view text)
{
    static constexpr std::string_view shape = "00/00/00 00:00:00";
    // Length first, so the loop can index text at every position of the shape.
    if (text.size() != shape.size())
        return std::nullopt;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? !isDigit(text[i]) : text[i] != shape[i])
            return std::nullopt;
    SlotTime time;
    // Each dereference holds, because the loop above already found digits in every two-digit
    // field.
    time.month = *twoDigits(text, 0);
    time.day = *twoDigits(text, 3);
    time.year = 2000 + *twoDigits(text, 6);
    time.hour = *twoDigits(text, 9);
    time.minute = *twoDigits(text, 12);
    time.second = *twoDigits(text, 15);
    // The month range is tested before daysInMonth runs, which keeps its table index in range;
    // "02/29/26" fails here because 2026 has 28 days in February.
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > daysInMonth(time.year, time.month)
        || time.hour > 23 || time.minute > 59 || time.second > 59)
        return std::nullopt;
    return time;
}

bool isInterfaceName(std::string_view name)
{
    // The kernel allows up to 15 bytes and refuses "/", blanks and ":"; a leading "-" would read
    // as an option to the tools that take the name.
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '-' || c == '.';
    };
    // "." and ".." are refused because the name is joined to a path under /sys/class/net.
    return !name.empty() && name.size() <= 15 && name.front() != '-' && name != "." && name != ".."
           && std::all_of(name.begin(), name.end(), allowed);
}

bool isAcceptableWakeTime(std::int64_t at, std::int64_t now)
{
    // With now = 1790000000, at = 1790172800 (48 h on) passes, while 1790172801 or now itself
    // fails.
    return at > now && at - now <= maxWakeLeadSeconds;
}

std::optional<Request> parseRequest(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return std::nullopt;
    const std::string& verb = arguments.front();
    // The arguments after the verb; each verb needs its exact count, so extra arguments are
    // refused.
    const size_t count = arguments.size() - 1;
    if (verb == "check" && count == 0)
        return Check{};
    if (verb == "install-grant" && count == 0)
        return InstallGrant{};
    if (verb == "wake-add" && count == 2)
        return parseWakeAdd(arguments[1], arguments[2]);
    if (verb == "wake-cancel" && count == 1 && parseSlotText(arguments[1]))
        return WakeCancel{arguments[1]};
    if (verb == "wol-on" && count == 1 && isInterfaceName(arguments[1]))
        return WakeOnLanOn{arguments[1]};
    return std::nullopt;
}

} // namespace ryn::helper
