#pragma once

#include "app/shell.h"
#include "base/testing/call_recorder.h"

namespace ryn::test {

// A shell that records what it was asked.
class FakeShell : public Shell {
public:
    void finishLaunching(Coordinator&) override { calls.record(QStringLiteral("finishLaunching")); }
    void showPanel() override { calls.record(QStringLiteral("showPanel")); }
    void setRegular(bool regular) override
    {
        calls.record(regular ? QStringLiteral("regular") : QStringLiteral("accessory"));
    }

    CallRecorder calls;
};

} // namespace ryn::test
