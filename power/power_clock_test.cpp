/*
 * Checks the system clock against real time: boot time advances and the wall clock agrees with
 * Qt's, one-shot and repeating timers fire as asked, and a task may destroy its own timer.
 */
#include "power/power_clock.h"

#include <QTest>

using namespace ryn;
using namespace std::chrono_literals;

class PowerClockTest : public QObject {
    Q_OBJECT

private slots:
    void bootTimeMoves()
    {
        SystemPowerClock clock;
        const auto before = clock.sinceBoot();
        QTest::qWait(20);
        // The bound stays below the 20 ms waited, so a slightly short wait does not fail the
        // check.
        QVERIFY(clock.sinceBoot() - before >= 15ms);
        QVERIFY(qAbs(clock.now().msecsTo(QDateTime::currentDateTimeUtc())) < 1000);
    }

    void timersRunOnceOrRepeat()
    {
        SystemPowerClock clock;
        int once = 0;
        int repeated = 0;
        const auto single = clock.schedule(10ms, 0ms, [&] { ++once; });
        const auto periodic = clock.schedule(10ms, 20ms, [&] { ++repeated; });
        // By the repeater's third run (at 10, 30 and 50 ms), the one-shot, whose period is zero,
        // must have run exactly once.
        QTRY_VERIFY(repeated >= 3);
        QCOMPARE(once, 1);
    }

    void aTimerMayEndItselfFromItsTask()
    {
        SystemPowerClock clock;
        std::unique_ptr<PowerTimer> timer;
        int runs = 0;
        timer = clock.schedule(10ms, 10ms, [&] {
            ++runs;
            timer.reset();
        });
        QTRY_VERIFY(!timer);
        // With a 10 ms period, a timer still running would fire several times in this 50 ms; one
        // run shows that the reset from inside the task ended it.
        QTest::qWait(50);
        QCOMPARE(runs, 1);
    }
};

QTEST_GUILESS_MAIN(PowerClockTest)
#include "power_clock_test.moc"
