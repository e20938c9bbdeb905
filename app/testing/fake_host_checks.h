#pragma once

#include "app/host_checks.h"
#include "base/testing/call_recorder.h"

namespace ryn::test {

// Host checks that record each call with its thread; the test sets what the probe found.
class FakeHostChecks : public HostChecks {
public:
    void checkAtLaunch() override { calls.record(QStringLiteral("checkAtLaunch")); }
    void refreshServices() override { calls.record(QStringLiteral("refreshServices")); }
    bool screenSharingOn() const override { return sharing; }

    bool sharing = false;
    CallRecorder calls;
};

} // namespace ryn::test
