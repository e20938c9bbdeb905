/*
 * Drives HostPowerManager through a PowerRig whose fake command runner records and answers every
 * helper, sudo and ethtool command, so each test can read which helper verbs ran, in what order
 * and with which slot texts. The tests cover how stored settings and slots are read back, and how
 * setters store values and start an apply. They check that the check verb gates every cancel and
 * add, that refusals become messages, and that an apply in flight absorbs later changes or a stop.
 * Also covered are the grant install through sudo, parsing of ethtool's Wake-on line and the
 * half-hourly renewal.
 */
#include "power/testing/power_rig.h"

#include "base/testing/temporary_stream_log.h"
#include "power/helper/wake_alarm.h"
#include "power/slot_text.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>

using namespace ryn;
using namespace std::chrono_literals;
using test::PowerRig;

namespace {

// Verbs the helper is run with; PowerRig::helperVerb picks the verb out of a recorded command
// line, which is how the tests count checks, cancels and adds separately.
const QString addVerb = QStringLiteral("wake-add");
const QString cancelVerb = QStringLiteral("wake-cancel");
const QString checkVerb = QStringLiteral("check");

// A command answer with exit status 1 and the given output, standing for a helper or check that
// refuses, with the text the manager may put in its message.
CommandResult refused(const QString& text)
{
    return {1, text};
}

// Switches scheduled wake on and returns once the apply it started is held at its third wake.
HostPowerManager& holdingTheThirdAdd(PowerRig& rig)
{
    HostPowerManager& manager = rig.make();
    // The counter sits in a shared_ptr because the predicate is copied into the runner and
    // outlives this call; it counts only add commands, so the hold lands on the third add however
    // many checks or cancels came before.
    auto adds = std::make_shared<std::atomic<int>>(0);
    rig.runner.holdWhen([adds](const QStringList& command) {
        return PowerRig::helperVerb(command) == addVerb && ++*adds == 3;
    });
    manager.setEnabled(true);
    // Blocks until the runner holds that third add, so the caller acts while an apply is still
    // running with two adds done.
    rig.runner.waitForHeld();
    return manager;
}

} // namespace

// Lets CommandResult serve as a QTest data column and a QVariant in grant_data.
Q_DECLARE_METATYPE(ryn::CommandResult)

class HostPowerManagerTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    QTemporaryDir config_;

private slots:
    void initTestCase()
    {
        QVERIFY(log_.start());
        // Set before any manager exists, so configuration looked up through XDG_CONFIG_HOME lands
        // in the temporary directory instead of the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }

    // Each row stores one raw value and expects the property read back. A wrong type, a fraction
    // or a number past int range falls back to the default (schedule off, interval 5). A value of
    // the right type is kept as stored even when it is no valid hour, as end hour 30 shows.
    void storedSettingsOfTheWrongTypeReadAsDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("read");
        QTest::newRow("wake schedule as a word") << WakeKeys::wakeSchedule << QVariant("yes") << QVariant(false);
        QTest::newRow("wake schedule as a number") << WakeKeys::wakeSchedule << QVariant(1) << QVariant(false);
        QTest::newRow("wake schedule on") << WakeKeys::wakeSchedule << QVariant(true) << QVariant(true);
        QTest::newRow("interval as a word") << WakeKeys::intervalMinutes << QVariant("abc") << QVariant(5);
        QTest::newRow("interval as a fraction") << WakeKeys::intervalMinutes << QVariant(7.5) << QVariant(5);
        QTest::newRow("interval as yes") << WakeKeys::intervalMinutes << QVariant(true) << QVariant(5);
        QTest::newRow("interval too large for an int") << WakeKeys::intervalMinutes << QVariant(1LL << 40) << QVariant(5);
        QTest::newRow("interval 7 kept") << WakeKeys::intervalMinutes << QVariant(7) << QVariant(7);
        QTest::newRow("end hour 30 kept unchanged") << WakeKeys::windowEndHour << QVariant(30) << QVariant(30);
        QTest::newRow("awake window 300") << WakeKeys::awakeWindow << QVariant(300) << QVariant(300);
        QTest::newRow("battery as a list") << WakeKeys::evenOnBattery << QVariant(QStringList{"a", "b"})
                                           << QVariant(false);
    }
    void storedSettingsOfTheWrongTypeReadAsDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, read);
        PowerRig rig;
        {
            UserDefaults store(rig.defaultsFile());
            store.setValue(key, stored);
        }
        HostPowerManager& manager = rig.make();
        // Maps the key to the property it backs: the schedule key to enabled, the awake window key
        // to awakeWindowSeconds, and any other key to its text after the ryndo.power. prefix,
        // which mid() cuts off by that prefix's length.
        const QByteArray property = key == WakeKeys::wakeSchedule ? "enabled"
                                    : key == WakeKeys::awakeWindow ? "awakeWindowSeconds"
                                                                   : key.mid(QStringLiteral("ryndo.power.").size()).toLatin1();
        QCOMPARE(manager.property(property.constData()), read);
        QVERIFY(rig.runner.commands().isEmpty()); // creating it starts nothing
    }

    void storedSlotsReadBackSorted()
    {
        PowerRig rig;
        // Stored out of order with one unparsable entry; only the two 05/04/26 slots come back,
        // earliest first, and neither the garbage nor the 13/01/26 entry appears.
        rig.storeSlots({"05/04/26 11:00:00", "garbage", "05/04/26 10:30:00", "13/01/26 00:00:00"});
        HostPowerManager& manager = rig.make();
        const QTimeZone berlin("Europe/Berlin");
        QCOMPARE(manager.scheduledWakes(),
                 (QList<QDateTime>{*SlotText::parse(QStringLiteral("05/04/26 10:30:00"), berlin),
                                   *SlotText::parse(QStringLiteral("05/04/26 11:00:00"), berlin)}));
        // The text form shows the first slot's hour and minute in the Berlin zone the slots were
        // parsed with.
        QCOMPARE(manager.nextWakeText(), QStringLiteral("10:30"));
        QCOMPARE(manager.nextWake(), manager.scheduledWakes().front());
    }

    void settersStoreAndReplanOnlyOnChange()
    {
        PowerRig rig;
        HostPowerManager& manager = rig.make();
        QSignalSpy enabled(&manager, &PowerManager::enabledChanged);
        manager.setEnabled(true);
        QCOMPARE(enabled.size(), 1);
        // With the rig's default settings one apply plans 24 slots; the single check run shows it
        // was one apply.
        QTRY_COMPARE(manager.scheduledWakes().size(), 24);
        QCOMPARE(rig.helperRuns(checkVerb).size(), 1);
        // Flushes the manager's store so a second UserDefaults on the same file reads the new
        // value.
        rig.defaults->sync();
        QCOMPARE(UserDefaults(rig.defaultsFile()).boolValue(WakeKeys::wakeSchedule), true);

        manager.setEnabled(true);
        QSignalSpy window(&manager, &PowerManager::awakeWindowSecondsChanged);
        // 120 must already be the current value, since only the change to 300 emits; the check
        // count still at one after the wait shows neither the repeated setEnabled(true) nor the
        // awake-window change started another apply.
        manager.setAwakeWindowSeconds(120);
        manager.setAwakeWindowSeconds(300);
        QCOMPARE(enabled.size(), 1);
        QCOMPARE(window.size(), 1);
        QTest::qWait(100);
        QCOMPARE(rig.helperRuns(checkVerb).size(), 1);
        rig.defaults->sync();
        QCOMPARE(UserDefaults(rig.defaultsFile()).integer(WakeKeys::awakeWindow), 300);
    }

    void withoutTheGrantStoredSlotsStayUntouched()
    {
        PowerRig rig;
        rig.storeSlots({"05/04/26 10:30:00"});
        // A check failing with a password prompt text means no sudo grant; the manager must then
        // neither cancel nor add, and must leave the stored slots as they were.
        rig.answers[checkVerb] = [](const QStringList&) { return refused(QStringLiteral("a password is required")); };
        HostPowerManager& manager = rig.make();
        manager.setEnabled(true);
        QTRY_VERIFY(manager.needsAuthorization());
        QTRY_COMPARE(manager.message(), ScheduleApplier::authorizationMessage.in(L10n::Lang::vi));
        QVERIFY(manager.scheduledWakes().isEmpty());
        QVERIFY(rig.helperRuns(cancelVerb).isEmpty());
        QVERIFY(rig.helperRuns(addVerb).isEmpty());
        QCOMPARE(rig.storedSlots(), QStringList{"05/04/26 10:30:00"});
    }

    void withTheGrantCancelsComeFirstAndAcceptedSlotsAreStored()
    {
        PowerRig rig;
        rig.storeSlots({"05/04/26 09:00:00", "05/04/26 09:05:00"});
        HostPowerManager& manager = rig.make();
        manager.setEnabled(true);
        QTRY_COMPARE(manager.scheduledWakes().size(), 24);

        const QList<QStringList> commands = rig.runner.commands();
        // Sentinels: with no cancel lastCancel stays -1 and with no add firstAdd stays past the
        // end, so the ordering check still holds in either case.
        qsizetype lastCancel = -1;
        qsizetype firstAdd = commands.size();
        for (qsizetype i = 0; i < commands.size(); ++i) {
            if (PowerRig::helperVerb(commands[i]) == cancelVerb)
                lastCancel = i;
            if (PowerRig::helperVerb(commands[i]) == addVerb)
                firstAdd = std::min(firstAdd, i);
        }
        QVERIFY(lastCancel < firstAdd);
        // The cancels carry exactly the two slot texts stored before, in stored order.
        QCOMPARE(rig.helperTexts(cancelVerb), (QStringList{"05/04/26 09:00:00", "05/04/26 09:05:00"}));

        // 10:03:30 in Berlin: the slots run from 10:05 to 12:00, each with its instant.
        const QList<QStringList> adds = rig.helperRuns(addVerb);
        // Arguments from index 4 on are the slot text and its epoch second; the rig's now is
        // 10:03:30, so the first 5-minute slot, 10:05:00, lies 90 seconds ahead.
        QCOMPARE(adds.front().mid(4), (QStringList{"05/04/26 10:05:00", QString::number(rig.now.toSecsSinceEpoch() + 90)}));
        QCOMPARE(adds.back()[4], QStringLiteral("05/04/26 12:00:00"));
        // Only what the helper accepted is stored, in the order it was added, which is what a
        // later process cancels from.
        QCOMPARE(rig.storedSlots(), rig.helperTexts(addVerb));
        QCOMPARE(manager.scheduledWakes().front(), rig.now.addSecs(90));
        QCOMPARE(manager.nextWakeText(), QStringLiteral("10:05"));
        QVERIFY(manager.message().isEmpty());
        QVERIFY(!manager.needsAuthorization());

        // A later process cancels exactly what this one set.
        const QStringList set = rig.storedSlots();
        // Counts earlier cancels so only those issued by the second manager's stop are compared
        // with the stored set.
        const qsizetype before = rig.helperRuns(cancelVerb).size();
        HostPowerManager& next = rig.make();
        next.stop();
        QTRY_VERIFY(rig.storedSlots().isEmpty());
        QCOMPARE(rig.helperTexts(cancelVerb).mid(before), set);
    }

    void firstRefusalTextIsKept()
    {
        PowerRig rig;
        int adds = 0;
        // Refuses the second and third add with different texts and accepts every other, so the
        // message must come from the first refusal only.
        rig.answers[addVerb] = [&](const QStringList&) {
            ++adds;
            if (adds == 2)
                return refused(QStringLiteral("  first refusal\n"));
            if (adds == 3)
                return refused(QStringLiteral("second refusal"));
            return CommandResult{0, {}};
        };
        HostPowerManager& manager = rig.make();
        manager.setEnabled(true);
        // The first refusal's leading spaces and trailing newline are trimmed before it follows
        // the message prefix.
        QTRY_COMPARE(manager.message(), QStringLiteral("Không đặt được lịch tự dậy: first refusal"));
        // 24 planned slots minus the two refused.
        QCOMPARE(manager.scheduledWakes().size(), 22);
        const QStringList tried = rig.helperTexts(addVerb);
        // The refused texts, tried[1] and tried[2], are left out of the stored list.
        QCOMPARE(rig.storedSlots(), QStringList{tried[0]} + tried.mid(3));
    }

    void silentRefusalsShowNoMessage()
    {
        PowerRig rig;
        rig.answers[addVerb] = [](const QStringList& command) {
            // Refuses with empty output every slot text ending in 5:00, such as 10:05:00 and
            // 10:15:00, so several adds fail with no text to show.
            return command[4].endsWith(QLatin1String("5:00")) ? refused(QString()) : CommandResult{0, {}};
        };
        HostPowerManager& manager = rig.make();
        manager.setEnabled(true);
        QTRY_VERIFY(!manager.scheduledWakes().isEmpty());
        // Stored and scheduled lists agree in size once the apply is done, and with some adds
        // refused there are fewer than 24.
        QTRY_COMPARE(rig.storedSlots().size(), manager.scheduledWakes().size());
        QVERIFY(manager.scheduledWakes().size() < 24);
        QVERIFY(manager.message().isEmpty());
    }

    void withoutWakeAlarmNoGrantIsOffered()
    {
        PowerRig rig;
        // Without a wake alarm the schedule is unavailable and the check must not run at all, even
        // though it would refuse here.
        rig.withoutWakeAlarm();
        rig.storeSlots({"05/04/26 10:30:00"});
        rig.answers[checkVerb] = [](const QStringList&) { return refused(QString()); };
        HostPowerManager& manager = rig.make();
        QVERIFY(!manager.isScheduleAvailable());
        manager.setEnabled(true);
        QTRY_COMPARE(manager.message(), ScheduleApplier::noAlarmMessage.in(L10n::Lang::vi));
        QVERIFY(!manager.needsAuthorization());
        QVERIFY(manager.scheduledWakes().isEmpty());
        QVERIFY(rig.helperRuns(checkVerb).isEmpty());
        QCOMPARE(rig.storedSlots(), QStringList{"05/04/26 10:30:00"});
    }

    void onBatteryNothingIsSetUnlessAsked()
    {
        PowerRig rig;
        // On battery with evenOnBattery off the schedule is inactive: the check still runs once,
        // but no add follows.
        rig.onBattery();
        HostPowerManager& manager = rig.make();
        QVERIFY(!manager.isOnACPower());
        manager.setEnabled(true);
        QVERIFY(!manager.isScheduleActive());
        QTRY_COMPARE(rig.helperRuns(checkVerb).size(), 1);
        QTest::qWait(100);
        QVERIFY(rig.helperRuns(addVerb).isEmpty());

        // Allowing battery use makes the schedule active and starts a full apply of 24 slots.
        manager.setEvenOnBattery(true);
        QVERIFY(manager.isScheduleActive());
        QTRY_COMPARE(manager.scheduledWakes().size(), 24);
    }

    void windowWithoutSlotsSaysSo()
    {
        PowerRig rig;
        HostPowerManager& manager = rig.make();
        // The setters accept hours 30 to 40, but no slot falls inside them, so the apply plans
        // nothing and says so in the message and the log.
        manager.setWindowStartHour(30);
        manager.setWindowEndHour(40);
        manager.setEnabled(true);
        QTRY_COMPARE(manager.message(), QStringLiteral("Khung giờ 30:00–40:00 không có mốc nào — máy sẽ không tự dậy."));
        QVERIFY(manager.scheduledWakes().isEmpty());
        QTRY_VERIFY(log_.contents().contains(QStringLiteral("lịch dậy: KHÔNG có mốc nào trong khung 30–40")));
    }

    void changesDuringAnApplyBecomeOneMoreApply()
    {
        PowerRig rig;
        HostPowerManager& manager = holdingTheThirdAdd(rig);
        // Confirms the runner still holds the third add before the settings change under it.
        QVERIFY(rig.runner.waitForHeld(1, 0));
        // Three changes made while the apply is held must become exactly one more apply, seen as a
        // second check; with the schedule now off it cancels all 24 slots the first apply added
        // and adds none.
        manager.setEnabled(false);
        manager.setIntervalMinutes(10);
        manager.setWindowEndHour(23);
        rig.runner.release();

        QTRY_COMPARE(rig.helperRuns(checkVerb).size(), 2);
        QTRY_COMPARE(rig.helperRuns(cancelVerb).size(), 24);
        QTRY_VERIFY(rig.storedSlots().isEmpty());
        QTRY_VERIFY(manager.scheduledWakes().isEmpty());
        QTest::qWait(200);
        // After a further wait the counts are unchanged, so the three changes did not each start
        // an apply.
        QCOMPARE(rig.helperRuns(checkVerb).size(), 2);
        QCOMPARE(rig.helperRuns(addVerb).size(), 24);
    }

    void stopDuringAnApplyLeavesNothingArmed()
    {
        PowerRig rig;
        HostPowerManager& manager = holdingTheThirdAdd(rig);
        QVERIFY(rig.runner.waitForHeld(1, 0));
        manager.setIntervalMinutes(10); // queued behind the apply, dropped by the stop
        // The stop also undoes the held apply: all 24 added slots are cancelled, and no second
        // check runs.
        manager.stop();
        rig.runner.release();

        QTRY_COMPARE(rig.helperRuns(cancelVerb).size(), 24);
        QTRY_VERIFY(rig.storedSlots().isEmpty());
        QTRY_VERIFY(manager.scheduledWakes().isEmpty());
        // Cancels match the added texts one for one, in the same order.
        QCOMPARE(rig.helperTexts(cancelVerb), rig.helperTexts(addVerb));
        QTest::qWait(200);
        QCOMPARE(rig.helperRuns(checkVerb).size(), 1);
        QCOMPARE(rig.helperRuns(addVerb).size(), 24);
    }

    void grant_data()
    {
        // install is the sudo install's answer, checkAfter whether the check passes after it,
        // message the expected text, empty meaning success. Install output is trimmed after the
        // prefix, exit 0 with a still failing check counts as refused, and a silent cancel leaves
        // only the prefix.
        QTest::addColumn<CommandResult>("install");
        QTest::addColumn<bool>("checkAfter");
        QTest::addColumn<QString>("message");
        QTest::newRow("granted") << CommandResult{0, QString()} << true << QString();
        QTest::newRow("refused") << CommandResult{126, QStringLiteral("\n Request dismissed \n")} << false
                                 << QStringLiteral("Chưa cấp được quyền đặt lịch: Request dismissed");
        QTest::newRow("installed but sudo still asks")
            << CommandResult{0, QStringLiteral("done")} << false << QStringLiteral("Chưa cấp được quyền đặt lịch: done");
        QTest::newRow("cancelled, nothing said") << CommandResult{-1, QString()} << false
                                                 << QStringLiteral("Chưa cấp được quyền đặt lịch: ");
    }
    void grant()
    {
        QFETCH(CommandResult, install);
        QFETCH(bool, checkAfter);
        QFETCH(QString, message);
        PowerRig rig;
        rig.interface = QStringLiteral("eth0");
        bool granted = false;
        // The check passes only once the install answer below has set granted, so before
        // authorizeScheduling the manager must ask for authorization.
        rig.answers[checkVerb] = [&](const QStringList&) { return CommandResult{granted ? 0 : 1, {}}; };
        // The fake ethtool always reports Wake-on: d, wake on network off, whatever it is asked.
        rig.answers[QStringLiteral("/usr/sbin/ethtool")] = [](const QStringList&) {
            return CommandResult{0, QStringLiteral("\tWake-on: d\n")};
        };
        HostPowerManager& manager = rig.make();
        manager.setEnabled(true);
        QTRY_VERIFY(manager.needsAuthorization());

        rig.answers[QStringLiteral("/usr/bin/sudo")] = [&](const QStringList& command) {
            // A bare sudo -n true succeeds, and the install through the bundled helper sets
            // granted from the row before returning its answer.
            if (command == QStringList{"/usr/bin/sudo", "-n", "true"})
                return CommandResult{0, {}};
            if (command.mid(0, 4) == QStringList{"/usr/bin/sudo", "-n", "--", PowerRig::bundledHelper}) {
                granted = checkAfter;
                return install;
            }
            return CommandResult{0, {}};
        };
        manager.authorizeScheduling();
        if (message.isEmpty()) {
            QTRY_VERIFY(!manager.needsAuthorization());
            QTRY_COMPARE(manager.scheduledWakes().size(), 24);
            QVERIFY(manager.message().isEmpty());
            // After a successful grant the helper's wol-on runs once, with the rig's interface as
            // its last argument.
            QCOMPARE(rig.helperRuns(QStringLiteral("wol-on")).size(), 1);
            QCOMPARE(rig.helperRuns(QStringLiteral("wol-on")).front().back(), QStringLiteral("eth0"));
            // The fake ethtool still reports d after wol-on, so the state the manager reads back
            // stays off.
            QTRY_VERIFY(!manager.wakeOnNetworkOn());
        } else {
            QTRY_COMPARE(manager.message(), message);
            QVERIFY(manager.needsAuthorization());
            QVERIFY(rig.helperRuns(addVerb).isEmpty());
        }
        bool sawGrant = false;
        // Every install-grant run, in every row, must go through sudo -n with the bundled helper
        // and use PowerTimes' grantLimit as its time limit.
        for (const test::FakeCommandRunner::Run& run : rig.runner.runs())
            if (run.command.contains(QStringLiteral("install-grant"))) {
                sawGrant = true;
                QCOMPARE(run.command, (QStringList{"/usr/bin/sudo", "-n", "--", PowerRig::bundledHelper, "install-grant"}));
                QCOMPARE(run.limit, std::chrono::milliseconds(PowerTimes().grantLimit));
            }
        QVERIFY(sawGrant);
    }

    void wakeOnNetworkListing_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<int>("wakes"); // -1: cannot tell
        // Only the first Wake-on: line's letters count: g, alone or among others, means magic
        // packet wake; d or p alone means none. The Supports Wake-on: line is not read as the
        // setting, and a listing without a Wake-on: line cannot be judged.
        QTest::newRow("magic packet") << "Settings for eth0:\n\tSupports Wake-on: pumbg\n\tWake-on: g\n" << 1;
        QTest::newRow("disabled, though supported") << "\tSupports Wake-on: pumbg\n\tWake-on: d\n" << 0;
        QTest::newRow("several") << "Wake-on: pumbg" << 1;
        QTest::newRow("phy only") << "Wake-on: p" << 0;
        QTest::newRow("first line counts") << "Wake-on: d\nWake-on: g" << 0;
        QTest::newRow("no such line") << "Cannot get wake-on-lan settings: Operation not permitted" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void wakeOnNetworkListing()
    {
        QFETCH(QString, listing);
        QFETCH(int, wakes);
        const std::optional<bool> read = PowerTools::wakesOnMagicPacket(listing);
        // Turns the optional into -1, 0 or 1 so one int column covers all three outcomes.
        QCOMPARE(read.has_value() ? int(*read) : -1, wakes);
    }

    void thisMachinesManagerStartsAndStops()
    {
        // The system bus, the clocks and /sys of the machine that runs the test, whatever it has.
        test::FakeCommandRunner runner;
        std::unique_ptr<HostPowerManager> manager = HostPowerManager::forThisMachine(runner);
        // Availability must agree with helper::WakeAlarm::available on this machine.
        QCOMPARE(manager->isScheduleAvailable(),
                 helper::WakeAlarm::available({}) != helper::WakeAlarm::Kind::none);
        manager->setEnabled(true);
        manager->start();
        manager->holdAwake(HostPowerManager::sessionReason);
        QTest::qWait(300);
        manager->stop();
        QVERIFY(!manager->holdingAwake());
    }

    void startSwitchesWakeOnNetworkOnAndRenewsEveryHalfHour()
    {
        PowerRig rig;
        rig.interface = QStringLiteral("enp3s0");
        rig.answers[QStringLiteral("/usr/sbin/ethtool")] = [](const QStringList&) {
            return CommandResult{0, QStringLiteral("Wake-on: d")};
        };
        {
            UserDefaults store(rig.defaultsFile());
            // Stored on before the manager is made, so start alone arms the schedule without any
            // setter call.
            store.setValue(WakeKeys::wakeSchedule, true);
        }
        HostPowerManager& manager = rig.make();
        manager.start();
        QTRY_COMPARE(manager.scheduledWakes().size(), 24);
        QTRY_VERIFY(!manager.wakeOnNetworkOn());
        QCOMPARE(rig.helperRuns(QStringLiteral("wol-on")).size(), 1);
        // Two checks so far, the baseline for the half-hour renewal.
        QCOMPARE(rig.helperRuns(checkVerb).size(), 2);

        // One second short of the half hour nothing new runs; the next second brings a third
        // check, another 24 adds and a second ethtool read.
        rig.clock->advance(1799s);
        QTest::qWait(100);
        QCOMPARE(rig.helperRuns(checkVerb).size(), 2);
        rig.clock->advance(1s);
        QTRY_COMPARE(rig.helperRuns(checkVerb).size(), 3);
        QTRY_COMPARE(rig.helperRuns(addVerb).size(), 48);
        QTRY_COMPARE(rig.helperRuns(QStringLiteral("/usr/sbin/ethtool")).size(), 2);
        QVERIFY(log_.contents().contains(QStringLiteral("đặt 24 mốc mất 0.0 giây")));

        // Stop cancels the stored slots and leaves no timer on the rig's clock and no watch on the
        // system.
        manager.stop();
        QTRY_VERIFY(rig.storedSlots().isEmpty());
        QCOMPARE(rig.clock->timers(), 0);
        QVERIFY(!rig.system->watching());
    }
};

QTEST_GUILESS_MAIN(HostPowerManagerTest)
#include "host_power_manager_test.moc"
