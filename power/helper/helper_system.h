#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ryn::helper {

// The programs the helper runs, by absolute path.
struct Tools {
    static constexpr const char* systemdRun = "/usr/bin/systemd-run";
    static constexpr const char* systemctl = "/usr/bin/systemctl";
    static constexpr const char* rtcwake = "/usr/sbin/rtcwake";
    static constexpr const char* ethtool = "/usr/sbin/ethtool";
    static constexpr const char* visudo = "/usr/sbin/visudo";
    static constexpr const char* doNothing = "/usr/bin/true";
};

// What the helper touches of the machine. Tests point `root` at a temporary folder, record the
// programs instead of running them, and choose the time and the calling user.
struct HelperSystem {
    // Put before every file path: empty on the machine itself.
    std::string root;
    // Runs argv[0] (an absolute path) with the rest as its arguments and returns its exit status.
    std::function<int(const std::vector<std::string>& argv)> runProgram;
    // Unix seconds.
    std::function<std::int64_t()> now;
    std::function<std::optional<std::string>(const char* name)> environment;
    std::function<std::optional<std::string>(uid_t uid)> userName;
    // The running program's own file, the one the grant installs.
    std::string selfPath = "/proc/self/exe";

    std::string path(std::string_view absolute) const { return root + std::string(absolute); }

    static HelperSystem machine();
};

// Runs a program by its absolute path in a fixed environment (a standard PATH and the C locale,
// nothing inherited from the caller), with this process's standard streams, and waits for it. The
// exit status; 128 + the signal's number when a signal ended it; 1 when it could not start.
int runFixed(const std::vector<std::string>& argv);

// What is left to read of an open file, up to its end or a read error.
std::string readWhole(int fd);

// Prints one line on standard error, where the application reads why a request failed.
void complain(std::string_view text);

} // namespace ryn::helper
