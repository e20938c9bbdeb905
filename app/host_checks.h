#pragma once

namespace ryn {

// What the start-up asks of the host's system checks: the permissions when the machine starts as
// a host, and the state of the system's own screen-sharing service. The desktop shell implements
// it over its permission and screen-sharing objects. Main thread.
class HostChecks {
public:
    virtual ~HostChecks() = default;

    // Examines the permissions and asks for the missing ones; returns at once.
    virtual void checkAtLaunch() = 0;
    // Starts a probe of the screen-sharing service; returns at once.
    virtual void refreshServices() = 0;
    // Whether the service answered the last probe that finished; false before the first.
    virtual bool screenSharingOn() const = 0;
};

} // namespace ryn
