/*
 * Checks ArrivalJitter against hand-worked numbers: seeding from the first interval, one slow
 * frame, and a gap past the pause limit.
 */
#include "viewer/client/arrival_jitter.h"

#include <QTest>

using ryn::ArrivalJitter;

class ArrivalJitterTest : public QObject {
    Q_OBJECT

private slots:
    void firstIntervalOnlySeedsTheAverage()
    {
        ArrivalJitter jitter;
        jitter.frameArrived(100.0);
        QCOMPARE(jitter.khungTruocLuc, 100.0);
        QCOMPARE(jitter.khoangKhungTB, 0.0);
        jitter.frameArrived(100.016);
        QVERIFY(qAbs(jitter.khoangKhungTB - 16) < 1e-9);
        QCOMPARE(jitter.jitterMs, 0.0);
    }

    // The jitter moves by the deviation from the average as it was before this interval.
    void slowFrameRaisesTheJitter()
    {
        ArrivalJitter jitter;
        jitter.khungTruocLuc = 50.0;
        jitter.khoangKhungTB = 16;
        // 30 ms against an average of 16 moves the jitter by (14 - 0) / 16 = 0.875, then the
        // average by 14 / 16 to 16.875.
        jitter.frameArrived(50.030);
        QVERIFY(qAbs(jitter.jitterMs - 0.875) < 1e-9);
        QVERIFY(qAbs(jitter.khoangKhungTB - 16.875) < 1e-9);
        QCOMPARE(jitter.khungTruocLuc, 50.030);
    }

    void pausesChangeNothing()
    {
        ArrivalJitter jitter;
        jitter.khungTruocLuc = 50.0;
        jitter.khoangKhungTB = 16;
        jitter.jitterMs = 3;
        // 2.5 s is 2500 ms, over the 2000 ms pause limit, so only the arrival time changes.
        jitter.frameArrived(52.5);
        QCOMPARE(jitter.khoangKhungTB, 16.0);
        QCOMPARE(jitter.jitterMs, 3.0);
        QCOMPARE(jitter.khungTruocLuc, 52.5);
    }
};

QTEST_APPLESS_MAIN(ArrivalJitterTest)
#include "arrival_jitter_test.moc"
