/*
 * Checks the playback clock against hand-worked times: first anchor, kept spacing, the
 * re-anchoring band, clamping to now, windowed pull-back at small and large steps, and reset.
 * Times are compared within 1e-9 by a local macro, since sums such as 100.02 + 0.033 are not exact
 * in binary.
 */
#include "viewer/client/dong_ho_phat.h"

#include <QTest>

#include <utility>

using ryn::DongHoPhat;

namespace {

// Empty when the values differ by under 1e-9; otherwise a message with both at 17 significant
// digits, enough to show two doubles apart.
QString nearness(double actual, double expected)
{
    if (qAbs(actual - expected) < 1e-9)
        return {};
    return QStringLiteral("%1, wanted %2").arg(actual, 0, 'g', 17).arg(expected, 0, 'g', 17);
}

// The do/while (false) turns the two statements into one, so the macro also works after an
// unbraced if.
#define QCOMPARE_NEAR(actual, expected)                                                                  \
    do {                                                                                                 \
        const QString difference = nearness(actual, expected);                                           \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                          \
    } while (false)

} // namespace

class DongHoPhatTest : public QObject {
    Q_OBJECT

private slots:
    void firstFrameAnchors()
    {
        DongHoPhat clock;
        QCOMPARE_NEAR(clock.playTime(10.0, 100.0, 0.02), 100.02);
        QVERIFY(clock.goc);
        QCOMPARE_NEAR(clock.goc->nguon, 10.0);
        QCOMPARE_NEAR(clock.goc->phat, 100.02);
        QCOMPARE(clock.mocCuaSo, 100.0);
        QCOMPARE(clock.soLanDatLai, 0);
    }

    void spacingIsKept()
    {
        DongHoPhat clock;
        clock.playTime(10.0, 100.0, 0.02);
        // The anchor maps 10.0 to 100.02, so source 10.033 projects to 100.053. That is later than
        // both its target 100.050 and now, so the frame plays there.
        QCOMPARE_NEAR(clock.playTime(10.033, 100.030, 0.02), 100.053);
        QCOMPARE_NEAR(clock.playTime(10.066, 100.070, 0.02), 100.086);
        QCOMPARE(clock.soLanDatLai, 0);
    }

    void reanchors_data()
    {
        // The first anchor maps 9.0 to 99.02, so source 10.0 projects to 100.02. The band is [now
        // - 0.25, now + 1.0]; 100.02 falls below 100.07 in the first row and above 99.82 in the
        // second.
        QTest::addColumn<double>("now");
        QTest::newRow("0.3 s in the past") << 100.32;
        QTest::newRow("1.2 s ahead") << 98.82;
    }

    // The projection of source 10.0 stays 100.02; `now` moves it out of the band.
    void reanchors()
    {
        QFETCH(double, now);
        DongHoPhat clock;
        clock.playTime(9.0, 99.0, 0.02);
        const double window = clock.mocCuaSo;
        QCOMPARE_NEAR(clock.playTime(10.0, now, 0.03), now + 0.03);
        QCOMPARE(clock.soLanDatLai, 1);
        QCOMPARE_NEAR(clock.goc->nguon, 10.0);
        QCOMPARE_NEAR(clock.goc->phat, now + 0.03);
        // Re-anchoring does not move the window start.
        QCOMPARE(clock.mocCuaSo, window);
    }

    void withinTheBandKeepsTheAnchor_data()
    {
        // The anchor maps 9.0 to 100.01, so 10.0 projects to 101.01, just inside [now - 0.25, now
        // + 1.0] for both rows.
        QTest::addColumn<double>("now");
        QTest::newRow("0.24 s late") << 101.01 + 0.24;
        QTest::newRow("0.99 s ahead") << 101.01 - 0.99;
    }

    void withinTheBandKeepsTheAnchor()
    {
        QFETCH(double, now);
        DongHoPhat clock;
        clock.playTime(9.0, 99.99, 0.02);
        clock.playTime(10.0, now, 0.0);
        QCOMPARE(clock.soLanDatLai, 0);
        QCOMPARE_NEAR(clock.goc->nguon, 9.0);
    }

    void neverInThePast()
    {
        DongHoPhat clock;
        clock.playTime(10.0, 100.0, 0.0);
        // Projected 100.1, 0.1 s behind now: played at once, no re-anchoring.
        QCOMPARE(clock.playTime(10.1, 100.2, 0.0), 100.2);
        QCOMPARE(clock.soLanDatLai, 0);
    }

    // A window whose smallest lead was -25 ms asks for 20 ms of pull-back, taken 2 ms a frame
    // from the frame that closes the window on.
    void pullsBackAfterAWindow()
    {
        DongHoPhat clock;
        clock.playTime(10.0, 100.0, 0.02);
        clock.playTime(10.033, 100.008, 0.02); // projected 100.053, target 100.028
        // Target 100.028 minus projection 100.053.
        QCOMPARE_NEAR(*clock.duSomNhat, -0.025);
        double source = 12.0;
        double now = 102.0;
        for (int frame = 1; frame <= 10; ++frame) {
            const double projection = 100.02 + (source - 10.0);
            // Frame 1 closes the window (102 - 100 reaches 2), so -0.005 - (-0.025) = 0.020 is
            // asked. Each frame takes 2 ms of it, so frame k plays 2k ms before its projection.
            QCOMPARE_NEAR(clock.playTime(source, now, 0.02), projection - 0.002 * frame);
            if (frame == 1) {
                QCOMPARE(clock.mocCuaSo, 102.0);
                QCOMPARE_NEAR(clock.canKeo, 0.018);
            }
            source += 0.033;
            now += 0.033;
        }
        QVERIFY(clock.canKeo < 1e-12);
        // All 20 ms have gone into the anchor: 100.02 - 0.020.
        QCOMPARE_NEAR(clock.goc->phat, 100.0);
        const double projection = 100.0 + (source - 10.0);
        // No pull-back is left, so this frame plays exactly at its projection.
        QCOMPARE_NEAR(clock.playTime(source, now, 0.02), projection);
        QCOMPARE(clock.soLanDatLai, 0);
    }

    // A surplus beyond what a jitter buffer holds goes 10 ms a frame, down to the last 50 ms.
    void shedsALargeSurplusQuickly()
    {
        DongHoPhat clock;
        clock.playTime(10.0, 100.0, 0.0);
        clock.playTime(10.033, 99.833, 0.0); // projected 100.033, 200 ms beyond its target
        double source = 12.0;
        double now = 102.0;
        double played = clock.playTime(source, now, 0.0);
        // The window closes here and asks -0.005 + 0.2 = 0.195. That is above 0.05, so the first
        // step is 10 ms, leaving 0.185.
        QCOMPARE_NEAR(clock.canKeo, 0.185);
        int frames = 1;
        while (clock.canKeo > DongHoPhat::Limits::largeSurplus) {
            source += 0.033;
            now += 0.033;
            const double previous = std::exchange(played, clock.playTime(source, now, 0.0));
            QVERIFY(played > previous);
            ++frames;
        }
        // 0.185 falls 10 ms a frame and reaches 0.045 after 14 more frames. Each frame still plays
        // 23 ms after the one before: 33 ms of spacing less the step.
        QCOMPARE(frames, 15);
        QCOMPARE(clock.soLanDatLai, 0);
    }

    void smallLeadsAskForNothing()
    {
        DongHoPhat clock;
        clock.playTime(10.0, 100.0, 0.02);
        clock.playTime(10.033, 100.030, 0.02); // lead -3 ms
        clock.playTime(12.0, 102.0, 0.02);
        QCOMPARE(clock.canKeo, 0.0);
        // A -3 ms lead stays within the 5 ms tolerance, so closing the window at 102 only clears
        // the lead and restarts the window.
        QVERIFY(!clock.duSomNhat);
        QCOMPARE(clock.mocCuaSo, 102.0);
    }

    void resetKeepsTheCount()
    {
        DongHoPhat clock;
        clock.playTime(10.0, 100.0, 0.02);
        // Source 20.0 projects to 110.02, beyond now + 1.0, so this call re-anchors.
        clock.playTime(20.0, 100.1, 0.02);
        QCOMPARE(clock.soLanDatLai, 1);
        clock.reset();
        QVERIFY(!clock.goc);
        QVERIFY(!clock.duSomNhat);
        QCOMPARE(clock.mocCuaSo, 0.0);
        QCOMPARE(clock.canKeo, 0.0);
        QCOMPARE(clock.soLanDatLai, 1);
        QCOMPARE_NEAR(clock.playTime(50.0, 200.0, 0.01), 200.01);
        QCOMPARE(clock.mocCuaSo, 200.0);
        QCOMPARE(clock.soLanDatLai, 1);
    }
};

// Appless: the clock is pure and needs no QCoreApplication.
QTEST_APPLESS_MAIN(DongHoPhatTest)
#include "dong_ho_phat_test.moc"
