/*
 * Keeps every core busy by starting one endless shell loop per hardware core and keeping only
 * those that start within five seconds. The destructor kills and waits for each of them, and
 * running() counts those still running.
 */
#include "bench/session/busy_cores.h"

#include "platform/process/tied_process.h"

#include <QStringList>

#include <algorithm>
#include <thread>

namespace ryn::bench {

namespace {

constexpr int startWaitMs = 5000;
constexpr int endWaitMs = 5000;

} // namespace

BusyCores::BusyCores()
{
    // hardware_concurrency() returns 0 when the count is unknown, so at least one spinner is
    // started.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
        auto spinner = std::make_unique<TiedProcess>();
        spinner->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        // A spinner that does not start in time is destroyed here, so running() and the destructor
        // see only started ones.
        if (spinner->waitForStarted(startWaitMs))
            spinners_.push_back(std::move(spinner));
    }
}

BusyCores::~BusyCores()
{
    for (const auto& spinner : spinners_) {
        spinner->kill();
        // Waits after the kill so that no spinner outlives this object.
        spinner->waitForFinished(endWaitMs);
    }
}

int BusyCores::running() const
{
    return int(std::count_if(spinners_.begin(), spinners_.end(),
                             [](const auto& spinner) { return spinner->state() == QProcess::Running; }));
}

} // namespace ryn::bench
