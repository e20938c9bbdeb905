/*
 * Tests the argument grammar and the helper's refusals. grammar, slotTextFields and wakeTimes call
 * the parsing functions directly. refusals and wakeOnLanForAnExistingInterface run the whole
 * helper through runPowerHelper on an InterfaceMachine, whose root is a temporary folder, whose
 * clock is fixed and whose programs are only recorded, so a refused request must leave `ran`
 * empty.
 */
#include "power/helper/helper_request.h"
#include "power/helper/power_helper.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn::helper;

namespace {

using Arguments = std::vector<std::string>;

// A machine in a temporary folder with one network interface, eth0, whose programs are recorded.
struct InterfaceMachine {
    InterfaceMachine()
    {
        // Only eth0 exists under sys/class/net, so the helper's interface lookup finds it and
        // nothing else.
        QDir(folder.path()).mkpath(QStringLiteral("sys/class/net/eth0"));
        system.root = folder.path().toStdString();
        // Records each program and reports success without running it.
        system.runProgram = [this](const Arguments& argv) {
            ran.push_back(argv);
            return 0;
        };
        // A fixed time for the wake-time refusals below.
        system.now = [] { return std::int64_t(1790000000); };
    }

    QTemporaryDir folder;
    HelperSystem system;
    std::vector<Arguments> ran;
};

} // namespace

Q_DECLARE_METATYPE(Arguments)

class HelperRequestTest : public QObject {
    Q_OBJECT

private slots:
    void grammar_data()
    {
        QTest::addColumn<Arguments>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("check") << Arguments{"check"} << true;
        QTest::newRow("install-grant") << Arguments{"install-grant"} << true;
        QTest::newRow("wake-add") << Arguments{"wake-add", "03/29/26 01:05:00", "1774742700"} << true;
        QTest::newRow("wake-cancel") << Arguments{"wake-cancel", "10/25/26 02:30:00"} << true;
        QTest::newRow("wol-on") << Arguments{"wol-on", "enp3s0"} << true;
        QTest::newRow("wol-on, dotted vlan") << Arguments{"wol-on", "eth0.100"} << true;
        // 2028 is a leap year, so 29 February is a real day.
        QTest::newRow("leap day") << Arguments{"wake-cancel", "02/29/28 00:00:00"} << true;

        QTest::newRow("nothing") << Arguments{} << false;
        QTest::newRow("unknown verb") << Arguments{"sleepnow"} << false;
        QTest::newRow("check with more") << Arguments{"check", "x"} << false;
        QTest::newRow("grant for a named user") << Arguments{"install-grant", "alice"} << false;
        QTest::newRow("wake-add without time") << Arguments{"wake-add", "03/29/26 01:05:00"} << false;
        QTest::newRow("wake-add, signed time") << Arguments{"wake-add", "03/29/26 01:05:00", "-1"} << false;
        QTest::newRow("wake-add, time with blank") << Arguments{"wake-add", "03/29/26 01:05:00", "17 "} << false;
        // 13 digits, one more than parseUnixSeconds allows.
        QTest::newRow("wake-add, time too long") << Arguments{"wake-add", "03/29/26 01:05:00", "1234567890123"}
                                                 << false;
        QTest::newRow("slot in ISO form") << Arguments{"wake-cancel", "2026-03-29 01:05"} << false;
        QTest::newRow("slot with shell") << Arguments{"wake-cancel", "03/29/26 01:05:0;"} << false;
        QTest::newRow("slot with line break") << Arguments{"wake-cancel", "03/29/26\n01:05:00"} << false;
        QTest::newRow("slot with trailing text") << Arguments{"wake-cancel", "03/29/26 01:05:00 x"} << false;
        QTest::newRow("month 13") << Arguments{"wake-cancel", "13/01/26 01:05:00"} << false;
        QTest::newRow("day 0") << Arguments{"wake-cancel", "01/00/26 01:05:00"} << false;
        // 2026 is not a leap year.
        QTest::newRow("29 February 2026") << Arguments{"wake-cancel", "02/29/26 01:05:00"} << false;
        QTest::newRow("31 April") << Arguments{"wake-cancel", "04/31/26 01:05:00"} << false;
        QTest::newRow("hour 24") << Arguments{"wake-cancel", "01/01/26 24:00:00"} << false;
        QTest::newRow("second 60") << Arguments{"wake-cancel", "01/01/26 23:59:60"} << false;
        QTest::newRow("interface like an option") << Arguments{"wol-on", "-s"} << false;
        // '/' is outside the allowed characters, which keeps the name from leaving sys/class/net.
        QTest::newRow("interface with slash") << Arguments{"wol-on", "../eth0"} << false;
        QTest::newRow("interface dot dot") << Arguments{"wol-on", ".."} << false;
        // 16 characters, one more than the limit of 15.
        QTest::newRow("interface too long") << Arguments{"wol-on", "abcdefghijklmnop"} << false;
        QTest::newRow("interface with blank") << Arguments{"wol-on", "eth 0"} << false;
        QTest::newRow("empty interface") << Arguments{"wol-on", ""} << false;
    }
    void grammar()
    {
        QFETCH(Arguments, arguments);
        QFETCH(bool, accepted);
        QCOMPARE(parseRequest(arguments).has_value(), accepted);
    }

    void slotTextFields()
    {
        // The year is 2000 + 26; each field is read from its own place in the text.
        QCOMPARE(parseSlotText("10/25/26 02:30:05"), (SlotTime{2026, 10, 25, 2, 30, 5}));
        const std::optional<Request> request = parseRequest({"wake-add", "10/25/26 02:30:05", "1792887005"});
        QVERIFY(request && std::holds_alternative<WakeAdd>(*request));
        // at comes from the third argument, and the slot text is kept as given.
        QCOMPARE(std::get<WakeAdd>(*request).at, std::int64_t(1792887005));
        QCOMPARE(std::get<WakeAdd>(*request).text, std::string("10/25/26 02:30:05"));
    }

    void wakeTimes_data()
    {
        QTest::addColumn<qint64>("lead");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("past") << qint64(-1) << false;
        // A wake must lie strictly in the future, and 48 h ahead is the last second accepted.
        QTest::newRow("now") << qint64(0) << false;
        QTest::newRow("a second ahead") << qint64(1) << true;
        QTest::newRow("48 hours ahead") << qint64(48 * 3600) << true;
        QTest::newRow("a second more") << qint64(48 * 3600 + 1) << false;
    }
    void wakeTimes()
    {
        QFETCH(qint64, lead);
        QFETCH(bool, accepted);
        const std::int64_t now = 1790000000;
        QCOMPARE(isAcceptableWakeTime(now + lead, now), accepted);
    }

    void refusals_data()
    {
        QTest::addColumn<Arguments>("arguments");
        QTest::addColumn<uid_t>("user");
        QTest::addColumn<int>("status");
        // The root check comes before parsing, so a non-root caller gets 77 even with arguments
        // outside the grammar.
        QTest::newRow("not root") << Arguments{"check"} << uid_t(1000) << int(noPermission);
        QTest::newRow("not root, bad arguments") << Arguments{"x"} << uid_t(1000) << int(noPermission);
        QTest::newRow("outside the grammar") << Arguments{"wake-cancel", "x"} << uid_t(0) << int(usage);
        // 1700000000 is before the fixed now of 1790000000.
        QTest::newRow("past wake") << Arguments{"wake-add", "01/01/26 00:00:00", "1700000000"} << uid_t(0) << int(usage);
        // 1790200000 - 1790000000 = 200000 seconds, more than the 172800 of 48 h.
        QTest::newRow("wake beyond 48 h") << Arguments{"wake-add", "01/01/26 00:00:00", "1790200000"} << uid_t(0)
                                          << int(usage);
        // Well formed, but the temporary root has no sys/class/net/ryn-none0.
        QTest::newRow("missing interface") << Arguments{"wol-on", "ryn-none0"} << uid_t(0) << int(usage);
    }
    void refusals()
    {
        QFETCH(Arguments, arguments);
        QFETCH(uid_t, user);
        QFETCH(int, status);
        InterfaceMachine machine;
        QCOMPARE(runPowerHelper(arguments, machine.system, user), status);
        // A refused request runs no program.
        QVERIFY(machine.ran.empty());
    }

    void wakeOnLanForAnExistingInterface()
    {
        InterfaceMachine machine;
        QCOMPARE(runPowerHelper({"wol-on", "eth0"}, machine.system, 0), int(success));
        // The exact command: ethtool turns on magic-packet wake ("wol g") for the named interface.
        QCOMPARE(machine.ran, (std::vector<Arguments>{{"/usr/sbin/ethtool", "-s", "eth0", "wol", "g"}}));
    }
};

QTEST_GUILESS_MAIN(HelperRequestTest)
#include "helper_request_test.moc"
