#include "base/stop_signals.h"

#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ryn;

namespace {

// How a child process that made the stop signals' watch with no descriptor left, then was sent
// SIGTERM, ended: the signal that ended it, or 0 when it ran on to its own end.
int signalThatEndedAChildWithoutDescriptors()
{
    const pid_t child = fork();
    if (child == 0) {
        // As a program starts: the signals as by default (an earlier test left them ignored).
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        // The lowest descriptor free is the limit: no new one can be opened.
        const int lowestFree = open("/dev/null", O_RDONLY);
        close(lowestFree);
        const rlimit limit{rlim_t(lowestFree), rlim_t(lowestFree)};
        setrlimit(RLIMIT_NOFILE, &limit);
        const StopSignals stopSignals([] {});
        if (stopSignals.failure().isEmpty())
            _exit(2);
        raise(SIGTERM);
        usleep(500000);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

} // namespace

class StopSignalsTest : public QObject {
    Q_OBJECT

private slots:
    // A stop signal reaches the event loop: the handler runs once, however many come.
    void aStopSignalRunsTheHandlerOnce()
    {
        int stops = 0;
        {
            StopSignals::block();
            const StopSignals stopSignals([&stops] { ++stops; });
            QVERIFY(stopSignals.failure().isEmpty());
            raise(SIGTERM);
            QTRY_COMPARE(stops, 1);
            raise(SIGINT);
            QTest::qWait(200);
        }
        QCOMPARE(stops, 1);
    }

    // When no descriptor can be made for them the signals are let through again: a stop still
    // ends the program, as by default, rather than being kept for ever.
    void withoutADescriptorAStopStillStops()
    {
        QCOMPARE(signalThatEndedAChildWithoutDescriptors(), SIGTERM);
    }
};

QTEST_GUILESS_MAIN(StopSignalsTest)
#include "stop_signals_test.moc"
