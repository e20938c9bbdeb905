#pragma once

#include <QProcess>

#include <functional>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace ryn {

// A QProcess whose program ends with the process that started it, however that one ends: a test
// that fails, that Qt Test's watchdog aborts or that CTest kills leaves no X server, sound server,
// browser or program of its own running. The kernel sends the program SIGKILL once the thread
// that started it is gone, so it is started from a thread that lives as long as it is needed
// (the main thread in tests and benchmarks). What the program starts in turn ends with it only
// where that program ties it the same way (ours do; Chromium ends when its driver's pipe closes).
class TiedProcess : public QProcess {
public:
    explicit TiedProcess(QObject* parent = nullptr) : QProcess(parent) { setChildProcessModifier({}); }

    // `modifier` runs in the child too, after the tie is made.
    void setChildProcessModifier(const std::function<void()>& modifier)
    {
        QProcess::setChildProcessModifier([starter = ::getpid(), modifier] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The starter ended before the tie was made: no signal will come.
            if (::getppid() != starter)
                ::_exit(127);
            if (modifier)
                modifier();
        });
    }
};

} // namespace ryn
