#pragma once

#include "app/updater.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace ryn {

struct UpdateCheckerTimes {
    // How often a relaunch put off for a running session asks again.
    std::chrono::milliseconds recheck{60000};
};

// Whether this build updates itself, the one updater it starts, and the rule that a downloaded
// version is not installed while someone controls this machine: the relaunch waits, asking again
// every minute, until the session is over. Main thread.
class UpdateChecker : public QObject {
    Q_OBJECT

public:
    using Times = UpdateCheckerTimes;

    explicit UpdateChecker(std::unique_ptr<Updater> updater, Times times = {}, QObject* parent = nullptr);

    // Not a distribution's package, an update feed and its key named in the build, and an
    // updater that can work here.
    bool isSupported() const;
    // The version shown to the user.
    static QString currentVersion();

    // Replaces the question whether a session runs now, then starts the updater the first time the
    // build qualifies; later calls never start a second one.
    void prepare(std::function<bool()> dangCoPhien);
    bool hasController() const { return started_; }
    // The user's check; nothing without a started updater.
    void checkForUpdates();

    // The updater's question before a relaunch: while a session runs, the relaunch waits for
    // `install`.
    bool shouldPostponeRelaunch(std::function<void()> install);

private:
    void recheckLater(std::function<void()> install);

    const std::unique_ptr<Updater> updater_;
    const Times times_;
    std::function<bool()> dangCoPhien_ = [] { return false; };
    bool started_ = false;
};

} // namespace ryn
