#pragma once

#include "app/updater.h"

namespace ryn::test {

// An update framework the test drives: it counts starts and checks and keeps the question it is
// to ask before a relaunch.
class FakeUpdater : public Updater {
public:
    explicit FakeUpdater(bool supported = true) : supported_(supported) {}

    bool isSupported() const override { return supported_; }
    void start(RelaunchQuestion shouldPostponeRelaunch) override
    {
        ++starts;
        question = std::move(shouldPostponeRelaunch);
    }
    void checkForUpdates() override { ++checks; }

    int starts = 0;
    int checks = 0;
    RelaunchQuestion question;

private:
    const bool supported_;
};

} // namespace ryn::test
