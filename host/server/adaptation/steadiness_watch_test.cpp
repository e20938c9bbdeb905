#include "host/server/adaptation/steadiness_watch.h"

#include <QTest>

using namespace ryn;

namespace {

bool reapplies(SteadinessWatch& watch, double jitter, std::optional<bool> applied, double now, bool connected = true)
{
    return watch.reapplyOnLinkChange(jitter, applied, connected, now).has_value();
}

} // namespace

class SteadinessWatchTest : public QObject {
    Q_OBJECT

private slots:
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
        const auto note = watch.reapplyOnLinkChange(13.7, true, true, 106);
        QCOMPARE(note, std::optional(QString::fromUtf8("đường vừa đổi tính chất (nhấp nhô 13 ms → nhấp nhô) — áp lại "
                                                       "mức chất lượng")));
        QCOMPARE(watch.lanDoiNhipGanNhat(), std::optional(106.0));
        QCOMPARE(watch.mocDuongDeuOnDinh(), std::nullopt);

        // The preset was applied unsteady; the link calms down soon after.
        QVERIFY(!reapplies(watch, 13, false, 106.5));
        QVERIFY(!reapplies(watch, 3, false, 107));
        QVERIFY(!reapplies(watch, 3, false, 135.9));
        const auto back = watch.reapplyOnLinkChange(3, false, true, 136);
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
