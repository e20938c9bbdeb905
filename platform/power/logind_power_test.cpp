#include "platform/power/logind_power.h"
#include "platform/power/testing/dbus_daemon_session.h"
#include "platform/power/testing/login1_stand_in.h"

#include "base/testing/temporary_stream_log.h"

#include <QSignalSpy>
#include <QTest>

#include <time.h>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

const QString sessionReason = QStringLiteral("Ryn đang phục vụ phiên điều khiển từ xa");

qulonglong monotonicMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qulonglong(now.tv_sec) * 1000000u + qulonglong(now.tv_nsec) / 1000u;
}

} // namespace

class LogindPowerTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    test::DBusDaemonSession bus_;
    std::unique_ptr<test::Login1StandIn> login1_;
    std::unique_ptr<LogindPower> power_;

    // Looks the connection up by the name it was given in initTestCase.
    QDBusConnection client() const { return QDBusConnection(QStringLiteral("client")); }

private slots:
    void initTestCase()
    {
        QVERIFY(log_.start());
        // Idle time must come from logind here, not from an X display the test was started on.
        qunsetenv("DISPLAY");
        QVERIFY2(bus_.start(), qPrintable(bus_.failure()));
        QVERIFY(QDBusConnection::connectToBus(bus_.address(), QStringLiteral("client")).isConnected());
    }

    void init()
    {
        login1_ = std::make_unique<test::Login1StandIn>();
        QVERIFY(login1_->start(bus_.address()));
        // The 150 ms pause is shorter than the test's 300 ms wait, which checks that the next
        // delay lock stays held.
        power_ = std::make_unique<LogindPower>(client(), 150ms);
    }

    void cleanup()
    {
        power_.reset();
        login1_.reset();
    }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

    void lockHeldUntilLetGo()
    {
        bool held = false;
        std::unique_ptr<SleepLock> lock = power_->preventSleep(sessionReason, [&] { held = true; });
        QTRY_VERIFY(held);
        QCOMPARE(login1_->inhibitions().size(), 1);
        const test::Login1StandIn::Inhibition& inhibition = *login1_->inhibitions().front();
        QCOMPARE(inhibition.what, QStringLiteral("sleep:idle"));
        QCOMPARE(inhibition.mode, QStringLiteral("block"));
        QCOMPARE(inhibition.who, QStringLiteral("Ryn"));
        QCOMPARE(inhibition.why, sessionReason);
        // Waiting past the pause shows that a block lock is not let go by time alone.
        QTest::qWait(200);
        QVERIFY(!inhibition.released());

        lock.reset();
        QTRY_VERIFY(inhibition.released());
    }

    void lockLetGoBeforeTheAnswerHoldsNothing()
    {
        bool held = false;
        power_->preventSleep(sessionReason, [&] { held = true; }).reset();
        QTRY_COMPARE(login1_->inhibitions().size(), 1);
        QTRY_VERIFY(login1_->inhibitions().front()->released());
        QTest::qWait(100);
        // held must never run for a lock that is already gone.
        QVERIFY(!held);
    }

    void refusedLockIsLogged()
    {
        // The refusal comes back as an error whose name, AccessDenied, lands in the log line.
        login1_->refuse = true;
        bool held = false;
        const std::unique_ptr<SleepLock> lock = power_->preventSleep(sessionReason, [&] { held = true; });
        QTRY_VERIFY(log_.contents().contains(QStringLiteral("AccessDenied")));
        QVERIFY(log_.contents().contains(QStringLiteral("logind không dùng được")));
        QVERIFY(!held);
    }

    void withoutLogindNothingIsHeld()
    {
        login1_.reset();
        const qsizetype before = log_.contents().count(QStringLiteral("logind không dùng được"));
        bool held = false;
        const std::unique_ptr<SleepLock> lock = power_->preventSleep(sessionReason, [&] { held = true; });
        QTRY_COMPARE(log_.contents().count(QStringLiteral("logind không dùng được")), before + 1);
        QVERIFY(!held);
    }

    void sleepNoticeRunsEachHook()
    {
        int willSleep = 0;
        int didWake = 0;
        bool delayHeldDuringHook = false;
        power_->watchSleep(
            [&] {
                ++willSleep;
                // Records whether the delay lock is still held while the hook runs.
                delayHeldDuringHook = !login1_->inhibitions().front()->released();
            },
            [&] { ++didWake; });
        QTRY_COMPARE(login1_->inhibitions().size(), 1);
        const auto delay = login1_->inhibitions().front();
        QCOMPARE(delay->what, QStringLiteral("sleep"));
        QCOMPARE(delay->mode, QStringLiteral("delay"));

        login1_->sendPrepareForSleep(true);
        QTRY_COMPARE(willSleep, 1);
        QVERIFY(delayHeldDuringHook);
        // After the hook, the timer lets the delay lock go.
        QTRY_VERIFY(delay->released());
        QCOMPARE(didWake, 0);

        login1_->sendPrepareForSleep(false);
        QTRY_COMPARE(didWake, 1);
        // The wake takes a second delay lock; waiting 300 ms, well past the pause, shows that it
        // stays held.
        QTRY_COMPARE(login1_->inhibitions().size(), 2);
        QCOMPARE(login1_->inhibitions().back()->mode, QStringLiteral("delay"));
        QTest::qWait(300);
        QVERIFY(!login1_->inhibitions().back()->released());
        QCOMPARE(willSleep, 1);

        power_->stopWatchingSleep();
        // stopWatchingSleep lets the new delay lock go, and no hook runs for a later notice.
        QTRY_VERIFY(login1_->inhibitions().back()->released());
        login1_->sendPrepareForSleep(true);
        QTest::qWait(200);
        QCOMPARE(willSleep, 1);
    }

    void idleTimeFromLogind_data()
    {
        QTest::addColumn<bool>("idleHint");
        QTest::addColumn<double>("expected");
        QTest::newRow("in use") << false << 0.0;
        // The idle-since value is 30 s ago, so a true hint gives about 30 and a false one gives 0.
        QTest::newRow("idle for 30 s") << true << 30.0;
    }
    void idleTimeFromLogind()
    {
        QFETCH(bool, idleHint);
        QFETCH(double, expected);
        login1_->idleHint = idleHint;
        // 30000000 µs is 30 s.
        login1_->idleSinceMonotonic = monotonicMicroseconds() - 30000000u;
        // The outer optional tells whether done ran; the inner one is the idle time it gave.
        std::optional<std::optional<double>> idle;
        power_->secondsSinceInput([&](std::optional<double> seconds) { idle = seconds; });
        QTRY_VERIFY(idle.has_value());
        QVERIFY(idle->has_value());
        // 5 s of slack covers the time the bus round trip takes.
        QVERIFY2(qAbs(**idle - expected) < 5.0, qPrintable(QString::number(**idle)));
    }

    void idleTimeUnknownWithoutLogind()
    {
        login1_.reset();
        std::optional<std::optional<double>> idle;
        power_->secondsSinceInput([&](std::optional<double> seconds) { idle = seconds; });
        QTRY_VERIFY(idle.has_value());
        QVERIFY(!idle->has_value());
    }
};

QTEST_GUILESS_MAIN(LogindPowerTest)
#include "logind_power_test.moc"
