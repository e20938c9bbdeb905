/*
 * Exercises how HostPowerManager notices that the machine woke and what it does next, using the
 * rig's fake clock and fake system. A wake is found from a gap between clock ticks or from the
 * system's announcement, and is handled once. It opens an awake window that holds a lock and ends
 * in a suspend unless a session or an active user keeps the machine up. The tests also cover
 * session holds from several threads, a refused hold, closing the window before the sleep hook,
 * and stop releasing every lock, timer and watch.
 */
#include "power/testing/power_rig.h"

#include "base/testing/temporary_stream_log.h"

#include <QTest>

#include <thread>

using namespace ryn;
using namespace std::chrono_literals;
using test::PowerRig;

namespace {

// A suspend is recognised as this program run with the single argument suspend among the runner's
// recorded commands.
const QString suspend = QStringLiteral("/usr/bin/systemctl");

// A started manager with scheduled wake on and the grant in place, as a host in the client role.
HostPowerManager& startedHost(PowerRig& rig, int* wakes = nullptr)
{
    {
        UserDefaults store(rig.defaultsFile());
        store.setValue(WakeKeys::wakeSchedule, true);
    }
    // The schedule is stored on before the manager is made, so start alone arms it.
    HostPowerManager& manager = rig.make();
    if (wakes)
        manager.setOnWake([wakes] { ++*wakes; });
    manager.start();
    return manager;
}

bool suspended(const PowerRig& rig)
{
    return rig.runner.commands().contains(QStringList{suspend, QStringLiteral("suspend")});
}

} // namespace

class KeepAwakeTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;

private slots:
    void initTestCase() { QVERIFY(log_.start()); }

    void clockGapOverAMinuteIsAWake()
    {
        PowerRig rig;
        int wakes = 0;
        HostPowerManager& manager = startedHost(rig, &wakes);
        // 40 s asleep plus the 20 s advance is 60 s between ticks, not over a minute, so no wake;
        // 41 s plus 20 s gives the 61 s gap the log reports, and that counts.
        rig.clock->sleep(40s);
        rig.clock->advance(20s);
        QCOMPARE(wakes, 0);
        QVERIFY(!manager.lastWake().isValid());

        rig.clock->sleep(41s);
        rig.clock->advance(20s);
        QCOMPARE(wakes, 1);
        QCOMPARE(manager.lastWake(), rig.clock->now());
        QVERIFY(log_.contents().contains(QStringLiteral("máy vừa thức dậy (khe thời gian 61s)")));
    }

    void aWakeFoundAndAnnouncedIsHandledOnce()
    {
        PowerRig rig;
        int wakes = 0;
        startedHost(rig, &wakes);
        rig.clock->sleep(10min);
        rig.clock->advance(20s);
        QCOMPARE(wakes, 1);
        // The system's announcement 25 s after a wake the clock gap already found is not counted
        // again.
        rig.clock->advance(25s);
        rig.system->didWake();
        QCOMPARE(wakes, 1);

        // Announced first, then the next tick sees an ordinary gap.
        rig.clock->advance(10min);
        rig.clock->sleep(1h);
        rig.system->didWake();
        QCOMPARE(wakes, 2);
        rig.clock->advance(20s);
        QCOMPARE(wakes, 2);
    }

    void settingTheClockBackIsNoWake()
    {
        PowerRig rig;
        int wakes = 0;
        startedHost(rig, &wakes);
        // Moving only the wall clock two hours back or forward is no wake.
        rig.clock->setWallClock(rig.now.addSecs(-7200));
        rig.clock->advance(20s);
        rig.clock->setWallClock(rig.now.addSecs(7200));
        rig.clock->advance(20s);
        QCOMPARE(wakes, 0);
    }

    void wakeOpensAnAwakeWindowThatEndsInSleep()
    {
        PowerRig rig;
        HostPowerManager& manager = startedHost(rig);
        QTRY_COMPARE(manager.scheduledWakes().size(), 24);
        const qsizetype checks = rig.helperRuns(QStringLiteral("check")).size();
        rig.system->didWake();
        QVERIFY(manager.waitingForClient());
        // While the window is open the manager holds one lock under AwakeWindow::lockReason and
        // runs one more check.
        QCOMPARE(rig.system->heldLocks(), QStringList{AwakeWindow::lockReason});
        QTRY_COMPARE(rig.helperRuns(QStringLiteral("check")).size(), checks + 1);

        // The window lasts 120 s from the wake: open at 119 s, closed at 120 s, when the lock is
        // released and the suspend command runs.
        rig.clock->advance(119s);
        QVERIFY(manager.waitingForClient());
        rig.clock->advance(1s);
        QVERIFY(!manager.waitingForClient());
        QVERIFY(rig.system->heldLocks().isEmpty());
        QTRY_VERIFY(suspended(rig));
        QVERIFY(log_.contents().contains(QStringLiteral("không ai nối vào — cho máy ngủ lại")));
    }

    void nobodyWaitingShortensTheWindow()
    {
        PowerRig rig;
        HostPowerManager& manager = startedHost(rig);
        rig.system->didWake();
        rig.clock->advance(10s);
        // Reported 10 s into the window, no waiting callers cut what is left to 8 s from that
        // report, so it closes after exactly 8000 ms.
        manager.callersWaitingChanged(0);
        QCOMPARE(manager.waitingCallers(), 0);
        QVERIFY(log_.contents().contains(QStringLiteral("không ai đợi — rút cửa sổ chờ xuống 8 giây")));
        rig.clock->advance(7999ms);
        QVERIFY(manager.waitingForClient());
        rig.clock->advance(1ms);
        QVERIFY(!manager.waitingForClient());

        // With no window open a report changes only the count.
        const qsizetype shortened = log_.contents().count(QStringLiteral("không ai đợi"));
        manager.callersWaitingChanged(2);
        manager.callersWaitingChanged(0);
        QCOMPARE(log_.contents().count(QStringLiteral("không ai đợi")), shortened);

        // Callers waiting never lengthen a window.
        rig.clock->advance(20s);
        rig.system->didWake();
        QVERIFY(manager.waitingForClient());
        manager.callersWaitingChanged(3);
        QCOMPARE(manager.waitingCallers(), 3);
        // Three waiting callers leave the window at its full 120 s.
        rig.clock->advance(119s);
        QVERIFY(manager.waitingForClient());
        rig.clock->advance(1s);
        QVERIFY(!manager.waitingForClient());
    }

    void expiryKeepsTheMachineAwakeForASessionOrAUser_data()
    {
        QTest::addColumn<bool>("session");
        QTest::addColumn<double>("idle");
        QTest::addColumn<QString>("logged");
        // An active session keeps the machine awake even after an hour idle; with no session, 5 s
        // idle or unreadable idle time counts as a user at the machine. Each row expects its log
        // line once and no suspend.
        QTest::newRow("a session") << true << 3600.0 << "hết cửa sổ chờ nhưng đang có phiên — giữ máy thức";
        QTest::newRow("someone typed") << false << 5.0 << "người dùng đang dùng máy — không ngủ lại";
        QTest::newRow("idle time unknown") << false << -1.0 << "người dùng đang dùng máy — không ngủ lại";
    }
    void expiryKeepsTheMachineAwakeForASessionOrAUser()
    {
        QFETCH(bool, session);
        QFETCH(double, idle);
        QFETCH(QString, logged);
        PowerRig rig;
        HostPowerManager& manager = startedHost(rig);
        manager.setHasActiveSession([session] { return session; });
        // A negative idle in the row stands for idle time the system cannot report.
        rig.system->idleSeconds = idle < 0 ? std::nullopt : std::optional<double>(idle);
        const qsizetype before = log_.contents().count(logged);
        rig.system->didWake();
        rig.clock->advance(120s);
        QVERIFY(!manager.waitingForClient());
        QCOMPARE(log_.contents().count(logged), before + 1);
        QTest::qWait(50);
        QVERIFY(!suspended(rig));
    }

    void withTheScheduleInactiveAWakeOpensNoWindow()
    {
        PowerRig rig;
        int wakes = 0;
        // Nothing stored, so the schedule is off: a wake still reaches the hook and reruns the
        // check, but opens no window and asks for no lock.
        HostPowerManager& manager = rig.make();
        manager.setOnWake([&] { ++wakes; });
        manager.start();
        QTRY_COMPARE(rig.helperRuns(QStringLiteral("check")).size(), 1);
        rig.system->didWake();
        QCOMPARE(wakes, 1);
        QVERIFY(!manager.waitingForClient());
        QVERIFY(rig.system->askedLocks().isEmpty());
        QTRY_COMPARE(rig.helperRuns(QStringLiteral("check")).size(), 2);
    }

    void willSleepClosesTheWindowBeforeTheHook()
    {
        PowerRig rig;
        HostPowerManager& manager = startedHost(rig);
        QTRY_COMPARE(manager.scheduledWakes().size(), 24);
        rig.system->didWake();
        QVERIFY(manager.waitingForClient());
        bool closedFirst = false;
        // The hook records whether the window was already closed and its lock released when it
        // ran.
        manager.setOnWillSleep([&] { closedFirst = !manager.waitingForClient() && rig.system->heldLocks().isEmpty(); });
        rig.system->willSleep();
        QVERIFY(closedFirst);
        QVERIFY(log_.contents().contains(QStringLiteral("máy sắp ngủ — lịch dậy kế tiếp: 05/04/26 10:05:00")));
    }

    void sessionHoldTakesOneLockFromAnyThread()
    {
        PowerRig rig;
        HostPowerManager& manager = startedHost(rig);
        rig.system->didWake();
        // Two threads ask for the session hold at once; only one lock is requested, one user
        // activity is reported, and the session replaces the open window.
        std::thread first([&] { manager.holdAwake(HostPowerManager::sessionReason); });
        std::thread second([&] { manager.holdAwake(HostPowerManager::sessionReason); });
        first.join();
        second.join();
        QTRY_VERIFY(manager.holdingAwake());
        QCOMPARE(rig.system->askedLocks().count(HostPowerManager::sessionReason), 1);
        QCOMPARE(rig.system->heldLocks(), QStringList{HostPowerManager::sessionReason});
        QVERIFY(!manager.waitingForClient()); // the session took the window's place
        QCOMPARE(rig.system->userActivity, 1);

        // Released from another thread; a second release on the test thread finds nothing held and
        // changes nothing.
        std::thread([&] { manager.releaseAwake(); }).join();
        QTRY_VERIFY(!manager.holdingAwake());
        QVERIFY(rig.system->heldLocks().isEmpty());
        manager.releaseAwake();
        QVERIFY(!manager.holdingAwake());
    }

    void refusedHoldLeavesHoldingAwakeOff()
    {
        PowerRig rig;
        HostPowerManager& manager = rig.make();
        // The system refuses every lock, so the hold never takes effect.
        rig.system->grants = false;
        manager.holdAwake(HostPowerManager::sessionReason);
        QTest::qWait(50);
        QVERIFY(!manager.holdingAwake());
    }

    void stopLetsGoOfEverything()
    {
        PowerRig rig;
        HostPowerManager& manager = startedHost(rig);
        rig.system->didWake();
        manager.holdAwake(HostPowerManager::sessionReason);
        QTRY_VERIFY(manager.holdingAwake());
        // Stop drops the session hold, the window, every lock, the system watch and every timer,
        // and cancels the stored slots.
        manager.stop();
        QVERIFY(!manager.holdingAwake());
        QVERIFY(!manager.waitingForClient());
        QVERIFY(rig.system->heldLocks().isEmpty());
        QVERIFY(!rig.system->watching());
        QCOMPARE(rig.clock->timers(), 0);
        QTRY_VERIFY(rig.storedSlots().isEmpty());
    }
};

QTEST_GUILESS_MAIN(KeepAwakeTest)
#include "keep_awake_test.moc"
