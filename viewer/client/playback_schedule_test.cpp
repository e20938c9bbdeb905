#include "viewer/client/playback_schedule.h"

#include "base/testing/temporary_stream_log.h"

#include <QTest>

using namespace ryn;

class PlaybackScheduleTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log;

private slots:
    void initTestCase() { QVERIFY(log.start()); }

    // Smooth mode at 10 ms of jitter holds frames 20 ms; source spacing is kept.
    void framesKeepTheirSpacing()
    {
        PlaybackSchedule schedule;
        const auto first = schedule.next(10.0, 100.0, BoDemJitter::CheDo::muot, 10);
        const auto second = schedule.next(10.033, 100.030, BoDemJitter::CheDo::muot, 10);
        QVERIFY(qAbs(first.playAt - 100.020) < 1e-9);
        QVERIFY(qAbs(second.playAt - 100.053) < 1e-9);
        QCOMPARE(first.generation, second.generation);
        QVERIFY(schedule.dangDemJitter);
        QCOMPARE(schedule.soLanBoHangDoiPhat, 0);
    }

    void snappyShowsOnArrival()
    {
        PlaybackSchedule schedule;
        for (int i = 0; i < 5; ++i) {
            const double now = 100.0 + i * 0.033;
            QCOMPARE(schedule.next(10.0 + i * 0.033, now, BoDemJitter::CheDo::nhay, 40).playAt, now);
            QVERIFY(!schedule.dangDemJitter);
        }
    }

    // The automatic mode keeps buffering between 10 and 15 ms once it started.
    void bufferingHysteresis()
    {
        PlaybackSchedule schedule;
        schedule.next(10.0, 100.0, BoDemJitter::CheDo::tuDong, 12);
        QVERIFY(!schedule.dangDemJitter);
        schedule.next(10.033, 100.033, BoDemJitter::CheDo::tuDong, 16);
        QVERIFY(schedule.dangDemJitter);
        schedule.next(10.066, 100.066, BoDemJitter::CheDo::tuDong, 12);
        QVERIFY(schedule.dangDemJitter);
        schedule.next(10.1, 100.1, BoDemJitter::CheDo::tuDong, 9);
        QVERIFY(!schedule.dangDemJitter);
    }

    // A frame that plays 40 ms before the previous one (the clock re-anchored after a jump of
    // the source time) makes the waiting frames stale and is itself shown.
    void backwardsPlayTimeFlushes()
    {
        PlaybackSchedule schedule;
        const auto held = schedule.next(10.0, 1.0, BoDemJitter::CheDo::muot, 50); // plays at 1.1
        const auto jump = schedule.next(20.0, 1.06, BoDemJitter::CheDo::nhay, 50);
        QCOMPARE(jump.playAt, 1.06);
        QCOMPARE(schedule.soLanBoHangDoiPhat, 1);
        QVERIFY(held.generation != schedule.theHeDem);
        QCOMPARE(jump.generation, schedule.theHeDem);
        QCOMPARE(schedule.mocPhatTruoc, std::optional(1.06));
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("bỏ hàng đợi phát lần 1 (mốc lùi 40 ms)")));
    }

    void refreshMakesEverythingStale()
    {
        PlaybackSchedule schedule;
        const auto waiting = schedule.next(10.0, 100.0, BoDemJitter::CheDo::muot, 50);
        schedule.next(20.0, 100.2, BoDemJitter::CheDo::muot, 50);
        QCOMPARE(schedule.dongHoPhat.soLanDatLai, 1);
        schedule.refresh();
        QVERIFY(waiting.generation != schedule.theHeDem);
        QVERIFY(!schedule.mocPhatTruoc);
        QVERIFY(!schedule.dongHoPhat.goc);
        QCOMPARE(schedule.dongHoPhat.soLanDatLai, 1);
        // The next frame anchors afresh and cannot flush, however early it plays.
        const auto next = schedule.next(5.0, 50.0, BoDemJitter::CheDo::nhay, 0);
        QCOMPARE(next.playAt, 50.0);
        QCOMPARE(schedule.soLanBoHangDoiPhat, 0);
        QCOMPARE(next.generation, schedule.theHeDem);
    }
};

QTEST_GUILESS_MAIN(PlaybackScheduleTest)
#include "playback_schedule_test.moc"
