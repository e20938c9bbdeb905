#pragma once

#include <QSocketNotifier>

#include <memory>

namespace ryn {

// SIGINT and SIGTERM end the application's event loop instead of the process, so that what runs
// stops in order. Made on the main thread before any other thread starts, since threads inherit
// the signal mask that keeps the signals for the event loop.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace ryn
