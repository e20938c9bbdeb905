/*
 * Schedules and cancels wakes as transient systemd timers named after their instant, and keeps the
 * WakeBook in step with the timers that systemd-run accepted. A failed start leaves the instant
 * out of the book.
 */
#include "power/helper/systemd_wakes.h"

#include <cstdio>
#include <ctime>

namespace ryn::helper {

std::string SystemdWakes::unitName(std::int64_t at)
{
    // The name depends on the instant alone: an instant of 1000 gives ryn-wake-1000, and stop
    // appends .timer to it.
    return "ryn-wake-" + std::to_string(at);
}

std::string SystemdWakes::calendarText(std::int64_t at)
{
    const std::time_t seconds = std::time_t(at);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

int SystemdWakes::add(WakeBook& book, const WakeAdd& wake)
{
    // A second unit under the same name would clash, so the earlier timer for this instant is
    // stopped first; the status of that stop is not checked.
    if (book.contains(wake.at))
        stop(wake.at);
    const int status = system_.runProgram({Tools::systemdRun, "--quiet", "--collect", "--unit=" + unitName(wake.at),
                                           "--description=Ryn scheduled wake", "--on-calendar=" + calendarText(wake.at),
                                           "--timer-property=WakeSystem=true", "--timer-property=AccuracySec=1s",
                                           "--timer-property=RemainAfterElapse=no", Tools::doNothing});
    // The instant is dropped on failure too, because any old timer for it was just stopped.
    if (status != 0) {
        book.remove(wake.at);
        book.save();
        return failure;
    }
    book.add({wake.at, wake.text});
    return book.save() ? success : failure;
}

int SystemdWakes::cancel(WakeBook& book, const std::string& text)
{
    const std::int64_t now = system_.now();
    int result = success;
    for (const RecordedWake& wake : book.take(text))
        if (stop(wake.at) != 0 && wake.at > now)
            result = failure;
    book.dropPast(now);
    return book.save() ? result : failure;
}

int SystemdWakes::stop(std::int64_t at)
{
    return system_.runProgram({Tools::systemctl, "stop", unitName(at) + ".timer"});
}

} // namespace ryn::helper
