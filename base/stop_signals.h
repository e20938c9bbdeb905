#pragma once

#include "base/file_descriptor.h"

#include <QSocketNotifier>

#include <memory>

namespace ryn {

// SIGINT and SIGTERM end the application's event loop instead of the process, so that what runs
// stops in order. Made on the main thread before any other thread starts, since threads inherit
// the signal mask that keeps the signals for the event loop. A stop signal that comes while the
// program is already stopping (a second Ctrl-C) changes nothing: once this goes, the program is
// ending, and stop signals are ignored rather than let it die before its exit (and a sanitizer
// build's leak report).
class StopSignals {
public:
    StopSignals();
    ~StopSignals();

    // Keeps the stop signals from the threads that start from now on, for a program whose
    // application object starts threads of its own (a desktop's does) before this can be made.
    static void block();

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    FileDescriptor descriptor_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace ryn
