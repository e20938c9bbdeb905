#include "base/stop_signals.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/signalfd.h>
#include <unistd.h>

namespace ryn {

namespace {

sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void unblock()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace

void StopSignals::block()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void()> onStop)
{
    block();
    const sigset_t set = stopSet();
    descriptor_ = FileDescriptor(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!descriptor_.isOpen()) {
        // Nothing would ever read them: a stop signal that came already ends the program now.
        failure_ = QString::fromLocal8Bit(std::strerror(errno));
        unblock();
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, onStop = std::move(onStop)] {
        signalfd_siginfo info{};
        while (::read(descriptor_.get(), &info, sizeof info) == ssize_t(sizeof info)) {
        }
        notifier_->setEnabled(false);
        onStop();
    });
}

StopSignals::~StopSignals()
{
    notifier_.reset();
    descriptor_.close();
    // Ignoring them also drops those that came meanwhile, before they are let through.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    unblock();
}

} // namespace ryn
