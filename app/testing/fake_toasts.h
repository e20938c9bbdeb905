/*
 * A Toasts that shows nothing on screen and instead records each notice as one line of text in
 * `shown`, so a test can compare the lines it expected against those it got.
 */
#pragma once

#include "app/toasts.h"
#include "base/testing/call_recorder.h"

namespace ryn::test {

// Notices that record what they would show and on which thread.
class FakeToasts : public Toasts {
public:
    void showArrival(const QString& peer, bool viaRelay) override
    {
        // For example, showArrival("Mac", true) records "arrival Mac via relay"; with false the
        // suffix is an empty QString, which gives "arrival Mac".
        shown.record(QStringLiteral("arrival ") + peer + (viaRelay ? QStringLiteral(" via relay") : QString()));
    }
    void showTakeOver(const QString& peer, bool viaRelay) override
    {
        shown.record(QStringLiteral("take-over ") + peer + (viaRelay ? QStringLiteral(" via relay") : QString()));
    }
    void showArrivalPath(bool viaRelay) override
    {
        shown.record(viaRelay ? QStringLiteral("path via relay") : QStringLiteral("path direct"));
    }
    void showGuessing(int count) override { shown.record(QStringLiteral("guessing %1").arg(count)); }
    void showKicked(const QString& deviceName) override { shown.record(QStringLiteral("kicked ") + deviceName); }

    CallRecorder shown;
};

} // namespace ryn::test
