#pragma once

#include "base/file_descriptor.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>

namespace ryn {

// SIGINT and SIGTERM end the application's event loop instead of the process, so that what runs
// stops in order. Made on the main thread once the application object exists; `block` comes
// first, before any other thread starts, since threads inherit the signal mask that keeps the
// signals for the event loop. A stop signal that comes while the program is already stopping (a
// second Ctrl-C) changes nothing: once this goes, the program is ending, and stop signals are
// ignored rather than let it die before its exit (and a sanitizer build's leak report).
//
// When the descriptor that reads them cannot be made, the signals are let through again, so that
// a stop still stops the program, at once as by default: `failure` says why, for the program to
// tell.
class StopSignals {
public:
    // `onStop` runs on the main thread at the first stop signal.
    explicit StopSignals(std::function<void()> onStop = &QCoreApplication::quit);
    ~StopSignals();

    // Keeps the stop signals from the threads that start from now on.
    static void block();

    // Why the signals are not watched; empty while they are.
    const QString& failure() const { return failure_; }

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    FileDescriptor descriptor_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QString failure_;
};

} // namespace ryn
