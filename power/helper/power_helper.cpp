/*
 * Runs one helper request: runPowerHelper refuses non-root callers, parses the arguments and
 * dispatches the request with std::visit to one handler per kind. The wake handlers check the time
 * first, then build the machine's wake alarm and open the wake book before changing them.
 * wake-on-LAN checks that the interface exists under the root and runs ethtool, check prints the
 * alarm's name, and install-grant goes to GrantInstaller.
 */
#include "power/helper/power_helper.h"

#include "power/helper/grant_installer.h"
#include "power/helper/helper_request.h"
#include "power/helper/wake_alarm.h"

#include <cstdio>
#include <sys/stat.h>

namespace ryn::helper {

namespace {

// Lets std::visit take one lambda per Request alternative; the visit does not compile if a kind
// has no handler.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// Runs `change` on the wake book with the machine's wake alarm; 69 where there is none.
template <typename Change>
int withWakeAlarm(const HelperSystem& system, Change change)
{
    const std::unique_ptr<WakeAlarm> alarm = WakeAlarm::make(WakeAlarm::available(system.root), system);
    if (!alarm) {
        complain("unavailable: this machine has no real-time clock wake alarm");
        return unavailable;
    }
    // The book is opened only once an alarm exists, so a machine without one never touches it.
    std::optional<WakeBook> book = WakeBook::open(system);
    if (!book)
        return failure;
    return change(*alarm, *book);
}

int addWake(const HelperSystem& system, const WakeAdd& wake)
{
    // The time is checked before the alarm or the book is touched, so a refused wake changes
    // nothing.
    if (!isAcceptableWakeTime(wake.at, system.now())) {
        complain("wake-add: the time is past or more than 48 hours ahead");
        return usage;
    }
    return withWakeAlarm(system, [&](WakeAlarm& alarm, WakeBook& book) { return alarm.add(book, wake); });
}

int cancelWake(const HelperSystem& system, const WakeCancel& wake)
{
    return withWakeAlarm(system, [&](WakeAlarm& alarm, WakeBook& book) { return alarm.cancel(book, wake.text); });
}

int switchWakeOnLan(const HelperSystem& system, const WakeOnLanOn& request)
{
    struct stat st {};
    // The name, already limited by isInterfaceName, is looked up under root, so in tests the
    // temporary root decides which interfaces exist.
    if (::stat(system.path("/sys/class/net/" + request.interface).c_str(), &st) != 0) {
        complain("wol-on: no network interface " + request.interface);
        return usage;
    }
    return system.runProgram({Tools::ethtool, "-s", request.interface, "wol", "g"}) == 0 ? success : failure;
}

int check(const HelperSystem& system)
{
    std::printf("%s\n", WakeAlarm::name(WakeAlarm::available(system.root)));
    return success;
}

} // namespace

int runPowerHelper(const std::vector<std::string>& arguments, const HelperSystem& system, uid_t effectiveUser)
{
    // Checked before parsing, so a non-root caller learns nothing about the form of its arguments.
    if (effectiveUser != 0) {
        complain("must run as root");
        return noPermission;
    }
    const std::optional<Request> request = parseRequest(arguments);
    if (!request) {
        complain("usage: check | wake-add <MM/dd/yy HH:mm:ss> <unix seconds> | wake-cancel <MM/dd/yy HH:mm:ss>"
                 " | wol-on <interface> | install-grant");
        return usage;
    }
    return std::visit(Overloaded{
                          [&](const Check&) { return check(system); },
                          [&](const WakeAdd& wake) { return addWake(system, wake); },
                          [&](const WakeCancel& wake) { return cancelWake(system, wake); },
                          [&](const WakeOnLanOn& wol) { return switchWakeOnLan(system, wol); },
                          [&](const InstallGrant&) { return GrantInstaller::install(system); },
                      },
                      *request);
}

} // namespace ryn::helper
