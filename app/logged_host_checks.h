#pragma once

#include "app/host_checks.h"

namespace ryn {

// The host checks where no desktop shell shows them: the two X11 checks written to the program
// log, and no screen-sharing service probed (none is counted on).
class LoggedHostChecks final : public HostChecks {
public:
    void checkAtLaunch() override;
    void refreshServices() override {}
    bool screenSharingOn() const override { return false; }
};

} // namespace ryn
