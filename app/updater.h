#pragma once

#include <functional>

namespace ryn {

// An update framework as the application drives it: the framework finds, downloads and checks
// new versions itself, and before it relaunches the program into one it asks whether to wait.
// Main thread.
class Updater {
public:
    // Asked before a relaunch into a downloaded version: true puts it off until `install` is run,
    // once.
    using RelaunchQuestion = std::function<bool(std::function<void()> install)>;

    virtual ~Updater() = default;

    // Whether the framework can update this program at all.
    virtual bool isSupported() const = 0;
    // Starts updating at once, on the framework's own schedule.
    virtual void start(RelaunchQuestion shouldPostponeRelaunch) = 0;
    // The user asked for a check now.
    virtual void checkForUpdates() = 0;
};

} // namespace ryn
