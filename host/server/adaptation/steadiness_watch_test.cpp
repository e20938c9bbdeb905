#include "host/server/adaptation/steadiness_watch.h"

#include <QTest>

using namespace ryn;

namespace {

// A report with a jitter alone: its round trips tell nothing.
SteadinessFigures jitterAlone(double jitter)
{
    return SteadinessFigures {jitter, std::nullopt, std::nullopt};
}

// The verdict a jitter alone leads to: without round trips, only a steady link has the widest ceiling.
std::optional<LinkVerdict> verdictOf(std::optional<bool> steady)
{
    return steady ? std::optional(LinkVerdict {*steady, *steady}) : std::nullopt;
}

bool reapplies(SteadinessWatch& watch, double jitter, std::optional<bool> applied, double now, bool connected = true)
{
    return watch.reapplyOnLinkChange(jitterAlone(jitter), verdictOf(applied), connected, now).has_value();
}

// An unknown figure, in the tables.
constexpr double unknown = -1;

std::optional<double> known(double figure)
{
    return figure < 0 ? std::nullopt : std::optional(figure);
}

} // namespace

class SteadinessWatchTest : public QObject {
    Q_OBJECT

private slots:
    // A low jitter makes a link steady, with hysteresis; the widest ceiling goes to a steady link
    // and to any whose round trips show the path clear and that loses little.
    void verdict_data()
    {
        QTest::addColumn<double>("jitter");
        QTest::addColumn<double>("queueing");
        QTest::addColumn<double>("loss");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<bool>("steady");
        QTest::addColumn<bool>("wide");
        QTest::newRow("no report yet") << 0.0 << unknown << unknown << false << false << false;
        QTest::newRow("not a number") << qQNaN() << unknown << unknown << false << false << false;
        QTest::newRow("5 ms") << 5.0 << unknown << unknown << false << true << true;
        QTest::newRow("9 ms from unsteady") << 9.0 << unknown << unknown << false << false << false;
        QTest::newRow("9 ms from steady") << 9.0 << unknown << unknown << true << true << true;
        QTest::newRow("5 ms losing frames: steady all the same") << 5.0 << 2.0 << 0.05 << false << true << true;
        QTest::newRow("Wi-Fi's 35 ms on a clear path") << 35.0 << 2.0 << 0.0 << false << false << true;
        QTest::newRow("35 ms queueing within the band") << 35.0 << 52.0 << unknown << false << false << true;
        QTest::newRow("35 ms queueing past the band") << 35.0 << 53.0 << 0.0 << true << false << false;
        QTest::newRow("35 ms losing frames") << 35.0 << 2.0 << 0.02 << true << false << false;
        QTest::newRow("35 ms without round trips") << 35.0 << unknown << 0.0 << true << false << false;
        QTest::newRow("200 ms on a clear path") << 200.0 << 80.0 << 0.01 << false << false << true;
    }

    void verdict()
    {
        QFETCH(double, jitter);
        QFETCH(double, queueing);
        QFETCH(double, loss);
        QFETCH(bool, applied);
        const LinkVerdict verdict = LinkVerdict::judge(SteadinessFigures {jitter, known(queueing), known(loss)}, applied);
        QTEST(verdict.steady, "steady");
        QTEST(verdict.wideCeiling, "wide");
    }

    // A viewer reporting a Wi-Fi's jitter keeps the widest ceiling while its path is clear; once the
    // path queues, it goes after the settling time, and it comes back the same way.
    void jitterAloneKeepsTheWideCeiling()
    {
        SteadinessWatch watch(SteadinessWatchTimes {5.0, 10.0});
        const LinkVerdict wide {false, true};
        const SteadinessFigures clear {35, 3.0, 0.0};
        QVERIFY(!watch.reapplyOnLinkChange(clear, wide, true, 0));
        QVERIFY(!watch.reapplyOnLinkChange(clear, wide, true, 60));
        QCOMPARE(watch.mocDuongDeuOnDinh(), std::nullopt);
        const SteadinessFigures queueing {35, 120.0, 0.0};
        QVERIFY(!watch.reapplyOnLinkChange(queueing, wide, true, 61));
        const auto note = watch.reapplyOnLinkChange(queueing, wide, true, 66);
        QCOMPARE(note, std::optional(QString::fromUtf8("đường vừa đổi tính chất (xếp hàng 120 ms → ùn) — áp lại mức "
                                                       "chất lượng")));
        const LinkVerdict narrow {false, false};
        QVERIFY(!watch.reapplyOnLinkChange(clear, narrow, true, 70));
        const auto back = watch.reapplyOnLinkChange(clear, narrow, true, 76);
        QCOMPARE(back, std::optional(QString::fromUtf8("đường vừa đổi tính chất (xếp hàng 3 ms → rảnh) — áp lại mức "
                                                       "chất lượng")));
    }

    // With the steady settings applied, jitter up to 12 ms changes nothing; 13 ms held for 5 s
    // applies the preset again, and nothing is applied again within 30 s of that.
    void hysteresisSettlingAndSpacing()
    {
        SteadinessWatch watch;
        QVERIFY(!reapplies(watch, 4, true, 100));
        QVERIFY(!reapplies(watch, 10, true, 100.5));
        QCOMPARE(watch.mocDuongDeuOnDinh(), std::nullopt);

        QVERIFY(!reapplies(watch, 13, true, 101));
        QCOMPARE(watch.mocDuongDeuOnDinh(), std::optional(101.0));
        QVERIFY(!reapplies(watch, 13, true, 105.9));
        const auto note = watch.reapplyOnLinkChange(jitterAlone(13.7), verdictOf(true), true, 106);
        QCOMPARE(note, std::optional(QString::fromUtf8("đường vừa đổi tính chất (nhấp nhô 13 ms → nhấp nhô) — áp lại "
                                                       "mức chất lượng")));
        QCOMPARE(watch.lanDoiNhipGanNhat(), std::optional(106.0));
        QCOMPARE(watch.mocDuongDeuOnDinh(), std::nullopt);

        // The preset was applied unsteady; the link calms down soon after.
        QVERIFY(!reapplies(watch, 13, false, 106.5));
        QVERIFY(!reapplies(watch, 3, false, 107));
        QVERIFY(!reapplies(watch, 3, false, 135.9));
        const auto back = watch.reapplyOnLinkChange(jitterAlone(3), verdictOf(false), true, 136);
        QCOMPARE(back, std::optional(QString::fromUtf8("đường vừa đổi tính chất (nhấp nhô 3 ms → đều) — áp lại mức chất "
                                                       "lượng")));
    }

    // A jitter back on the side applied starts the settling time anew.
    void agreementResetsTheSettling()
    {
        SteadinessWatch watch;
        QVERIFY(!reapplies(watch, 13, true, 0));
        QVERIFY(!reapplies(watch, 10, true, 3));
        QCOMPARE(watch.mocDuongDeuOnDinh(), std::nullopt);
        QVERIFY(!reapplies(watch, 13, true, 4));
        QVERIFY(!reapplies(watch, 13, true, 8.9));
        QVERIFY(reapplies(watch, 13, true, 9));
    }

    // Before any decision every report differs; a report without jitter tells nothing.
    void undecidedAndNoJitter()
    {
        SteadinessWatch watch;
        QVERIFY(!reapplies(watch, 0, std::nullopt, 0));
        QCOMPARE(watch.mocDuongDeuOnDinh(), std::nullopt);
        QVERIFY(!reapplies(watch, 20, std::nullopt, 0));
        QVERIFY(reapplies(watch, 20, std::nullopt, 5));
        QVERIFY(!reapplies(watch, qQNaN(), std::nullopt, 50));
    }

    // Without a guest connection nothing is applied; it comes once one is there.
    void waitsForAConnection()
    {
        SteadinessWatch watch;
        QVERIFY(!reapplies(watch, 3, false, 0, false));
        QVERIFY(!reapplies(watch, 3, false, 10, false));
        QCOMPARE(watch.lanDoiNhipGanNhat(), std::nullopt);
        QVERIFY(reapplies(watch, 3, false, 10.25, true));
    }

    // A new guest: the previous guest's settling time and re-application are forgotten.
    void newGuest()
    {
        SteadinessWatch watch;
        QVERIFY(!reapplies(watch, 3, false, 5));
        QVERIFY(reapplies(watch, 3, false, 10));
        QVERIFY(!reapplies(watch, 13, true, 20));
        watch.restart();
        QCOMPARE(watch.mocDuongDeuOnDinh(), std::nullopt);
        QVERIFY(!reapplies(watch, 13, true, 21));
        QVERIFY(reapplies(watch, 13, true, 26));
    }

    void shortenedTimes()
    {
        SteadinessWatch watch(SteadinessWatchTimes {0.5, 1.0});
        QVERIFY(!reapplies(watch, 3, false, 0));
        QVERIFY(reapplies(watch, 3, false, 0.5));
        QVERIFY(!reapplies(watch, 20, true, 1.0));
        QVERIFY(!reapplies(watch, 20, true, 1.4));
        QVERIFY(reapplies(watch, 20, true, 1.5));
    }
};

QTEST_GUILESS_MAIN(SteadinessWatchTest)
#include "steadiness_watch_test.moc"
