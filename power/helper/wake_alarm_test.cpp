/*
 * Runs the helper's wake commands against a fake machine built in a temporary folder, and checks
 * which external programs it would have run and what it returned. Each test builds a TestMachine
 * with the features it needs and drives wake-add and wake-cancel through runPowerHelper. Between
 * calls it changes now or status to model passing time or a refused program.
 */
#include "power/helper/power_helper.h"
#include "power/helper/systemd_wakes.h"
#include "power/helper/wake_alarm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn::helper;

namespace {

using Arguments = std::vector<std::string>;

// A machine in a temporary folder: its clock stands still and the programs it would run are
// recorded, each answered with `status`.
struct TestMachine {
    // Bit flags, combined with | to say which parts the machine has.
    enum Features { rtc = 1, systemd = 2, rtcwakeTool = 4 };

    explicit TestMachine(int features)
    {
        const QDir dir(folder.path());
        // var/lib is made so that the book's one-level mkdir of its folder has a parent.
        dir.mkpath(QStringLiteral("var/lib"));
        if (features & rtc) {
            dir.mkpath(QStringLiteral("sys/class/rtc/rtc0"));
            // An empty file is enough, since available only checks that it exists.
            QFile(dir.filePath(QStringLiteral("sys/class/rtc/rtc0/wakealarm"))).open(QIODevice::WriteOnly);
        }
        if (features & systemd)
            dir.mkpath(QStringLiteral("run/systemd/system"));
        if (features & rtcwakeTool) {
            dir.mkpath(QStringLiteral("usr/sbin"));
            QFile tool(dir.filePath(QStringLiteral("usr/sbin/rtcwake")));
            tool.open(QIODevice::WriteOnly);
            // Owner read and execute, so the X_OK check in available passes for the user running
            // the tests.
            tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        system.root = folder.path().toStdString();
        // The lambdas read now and status at call time, so a test may change them between runs.
        system.now = [this] { return now; };
        system.runProgram = [this](const Arguments& argv) {
            ran.push_back(argv);
            return status;
        };
    }

    int run(const Arguments& arguments) { return runPowerHelper(arguments, system, 0); }

    QTemporaryDir folder;
    HelperSystem system;
    std::int64_t now = 1790000000;
    int status = 0;
    std::vector<Arguments> ran;
};

// The rtcwake call expected for an alarm at that instant.
Arguments rtcAlarmAt(std::int64_t at)
{
    return {"/usr/sbin/rtcwake", "-m", "no", "-t", std::to_string(at)};
}

} // namespace

class WakeAlarmTest : public QObject {
    Q_OBJECT

private slots:
    void backendChoice_data()
    {
        QTest::addColumn<int>("features");
        QTest::addColumn<int>("kind");
        using K = WakeAlarm::Kind;
        QTest::newRow("systemd with a wake alarm") << (TestMachine::rtc | TestMachine::systemd | TestMachine::rtcwakeTool)
                                                   << int(K::systemd);
        QTest::newRow("rtcwake only") << (TestMachine::rtc | TestMachine::rtcwakeTool) << int(K::rtcwake);
        // A systemd folder and the tool are not enough without the clock's wake alarm.
        QTest::newRow("no wake alarm") << (TestMachine::systemd | TestMachine::rtcwakeTool) << int(K::none);
        // The alarm alone, without systemd or the tool, also gives none.
        QTest::newRow("wake alarm, no tool") << int(TestMachine::rtc) << int(K::none);
    }
    void backendChoice()
    {
        QFETCH(int, features);
        QFETCH(int, kind);
        TestMachine machine(features);
        QCOMPARE(int(WakeAlarm::available(machine.system.root)), kind);
        const int add = machine.run({"wake-add", "09/21/26 14:00:00", std::to_string(machine.now + 600)});
        const int cancel = machine.run({"wake-cancel", "09/21/26 14:00:00"});
        if (kind == int(WakeAlarm::Kind::none)) {
            QCOMPARE(add, int(unavailable));
            QCOMPARE(cancel, int(unavailable));
            // Without a mechanism the helper answers unavailable and runs no program.
            QVERIFY(machine.ran.empty());
        } else {
            QCOMPARE(add, int(success));
            QCOMPARE(cancel, int(success));
            // One program per command: systemd-run and then systemctl stop, or one rtcwake call
            // for each.
            QCOMPARE(machine.ran.size(), size_t(2));
        }
    }

    void rtcAlarmFollowsTheEarliestWake()
    {
        TestMachine machine(TestMachine::rtc | TestMachine::rtcwakeTool);
        const std::int64_t first = machine.now + 300;
        QCOMPARE(machine.run({"wake-add", "09/21/26 14:10:00", std::to_string(first + 600)}), int(success));
        QCOMPARE(machine.run({"wake-add", "09/21/26 14:00:00", std::to_string(first)}), int(success));
        QCOMPARE(machine.run({"wake-add", "09/21/26 14:05:00", std::to_string(first + 300)}), int(success));
        // The wakes are added out of order, and the alarm still ends on the earliest of the three,
        // first.
        QCOMPARE(machine.ran.back(), rtcAlarmAt(first));

        QCOMPARE(machine.run({"wake-cancel", "09/21/26 14:00:00"}), int(success));
        // Each cancel moves the alarm to the earliest wake left, and the last cancel switches it
        // off.
        QCOMPARE(machine.ran.back(), rtcAlarmAt(first + 300));
        QCOMPARE(machine.run({"wake-cancel", "09/21/26 14:05:00"}), int(success));
        QCOMPARE(machine.ran.back(), rtcAlarmAt(first + 600));
        QCOMPARE(machine.run({"wake-cancel", "09/21/26 14:10:00"}), int(success));
        QCOMPARE(machine.ran.back(), (Arguments{"/usr/sbin/rtcwake", "-m", "disable"}));
    }

    void rtcAlarmRefusedLeavesTheEarlierOne()
    {
        TestMachine machine(TestMachine::rtc | TestMachine::rtcwakeTool);
        QCOMPARE(machine.run({"wake-add", "09/21/26 14:10:00", std::to_string(machine.now + 900)}), int(success));
        machine.status = 1;
        // The refused wake fails the command; once its text is cancelled, the alarm is expected
        // back on now plus 900.
        QCOMPARE(machine.run({"wake-add", "09/21/26 14:00:00", std::to_string(machine.now + 300)}), int(failure));
        machine.status = 0;
        QCOMPARE(machine.run({"wake-cancel", "09/21/26 14:00:00"}), int(success));
        QCOMPARE(machine.ran.back(), rtcAlarmAt(machine.now + 900));
    }

    void passedWakesAreForgotten()
    {
        TestMachine machine(TestMachine::rtc | TestMachine::rtcwakeTool);
        QCOMPARE(machine.run({"wake-add", "09/21/26 14:00:00", std::to_string(machine.now + 60)}), int(success));
        QCOMPARE(machine.run({"wake-add", "09/21/26 15:00:00", std::to_string(machine.now + 3660)}), int(success));
        // The clock moves past the first wake, now plus 60. Once the second wake is cancelled, no
        // wake is left and the alarm is disabled rather than set to the passed one.
        machine.now += 120;
        QCOMPARE(machine.run({"wake-cancel", "09/21/26 15:00:00"}), int(success));
        QCOMPARE(machine.ran.back(), (Arguments{"/usr/sbin/rtcwake", "-m", "disable"}));
    }

    void systemdTimersInUtc()
    {
        TestMachine machine(TestMachine::rtc | TestMachine::systemd);
        // 25 October 2026 in Berlin: 02:30 comes twice, at 00:30 and at 01:30 UTC, one text for both.
        const std::int64_t summer = 1792888200;
        const std::int64_t winter = summer + 3600;
        machine.now = summer - 3600;
        QCOMPARE(machine.run({"wake-add", "10/25/26 02:30:00", std::to_string(summer)}), int(success));
        // Two wakes with one text but different instants get two timers, and neither add stops
        // anything.
        QCOMPARE(machine.run({"wake-add", "10/25/26 02:30:00", std::to_string(winter)}), int(success));
        QCOMPARE(machine.ran.size(), size_t(2));
        const Arguments& first = machine.ran.front();
        QCOMPARE(first.front(), std::string("/usr/bin/systemd-run"));
        // The first instant is written in UTC, not in local time.
        QVERIFY(std::find(first.begin(), first.end(), "--on-calendar=2026-10-25 00:30:00 UTC") != first.end());
        QVERIFY(std::find(first.begin(), first.end(), "--timer-property=WakeSystem=true") != first.end());
        QVERIFY(std::find(first.begin(), first.end(), "--unit=ryn-wake-" + std::to_string(summer)) != first.end());
        QCOMPARE(SystemdWakes::calendarText(winter), std::string("2026-10-25 01:30:00 UTC"));

        QCOMPARE(machine.run({"wake-cancel", "10/25/26 02:30:00"}), int(success));
        QCOMPARE(machine.ran.size(), size_t(4));
        // One cancel stops both timers, in the order they were added.
        QCOMPARE(machine.ran[2], (Arguments{"/usr/bin/systemctl", "stop", "ryn-wake-" + std::to_string(summer) + ".timer"}));
        QCOMPARE(machine.ran[3], (Arguments{"/usr/bin/systemctl", "stop", "ryn-wake-" + std::to_string(winter) + ".timer"}));
        QCOMPARE(machine.run({"wake-cancel", "10/25/26 02:30:00"}), int(success));
        // The book is empty now, so a second cancel runs nothing and still succeeds.
        QCOMPARE(machine.ran.size(), size_t(4));
    }

    void systemdRefusalIsReportedAndNotRecorded()
    {
        TestMachine machine(TestMachine::rtc | TestMachine::systemd);
        machine.status = 1;
        QCOMPARE(machine.run({"wake-add", "09/21/26 14:00:00", std::to_string(machine.now + 300)}), int(failure));
        machine.status = 0;
        QCOMPARE(machine.run({"wake-cancel", "09/21/26 14:00:00"}), int(success));
        // Only the refused systemd-run was run: the failed wake was not kept, so cancel found
        // nothing to stop.
        QCOMPARE(machine.ran.size(), size_t(1));
    }

    void bookLinesOfAnotherShapeAreIgnored()
    {
        TestMachine machine(TestMachine::rtc | TestMachine::rtcwakeTool);
        QVERIFY(QDir(machine.folder.path()).mkpath(QStringLiteral("var/lib/ryn")));
        QFile book(machine.folder.filePath(QStringLiteral("var/lib/ryn/wakes")));
        QVERIFY(book.open(QIODevice::WriteOnly));
        // Only the last dated line has a number filling everything before its space and a slot
        // text after it. garbage has no space, 12x stops the number early, the second line's text
        // is not a slot text, and the final empty line has no space.
        book.write("garbage\n1790000600 not a slot\n12x 09/21/26 14:00:00\n1790000900 09/21/26 14:05:00\n\n");
        book.close();
        QCOMPARE(machine.run({"wake-cancel", "09/21/26 14:00:00"}), int(success));
        // The dropped 12x line carried this text, so nothing is cancelled and the alarm goes to
        // the one valid wake.
        QCOMPARE(machine.ran.back(), rtcAlarmAt(1790000900));
    }
};

QTEST_GUILESS_MAIN(WakeAlarmTest)
#include "wake_alarm_test.moc"
