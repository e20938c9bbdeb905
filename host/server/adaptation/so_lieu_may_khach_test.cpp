/*
 * Exercises SoLieuMayKhach through its public calls alone: each test builds a fresh store, feeds
 * reports to `record` at chosen times, then reads back the figures. Reports are mostly spaced 0.5
 * s apart so that the loss window, the round-trip window and the delivery window come out at known
 * sizes. Each expected value is worked by hand from those times and round trips.
 */
#include "host/server/adaptation/so_lieu_may_khach.h"

#include <QTest>

using namespace ryn;

namespace {

// Sets only the round trip; every other field keeps its default, so loss, jitter and frame rate
// add nothing to the case.
ClientStatsReport withRtt(double rtt)
{
    ClientStatsReport report;
    report.rtt = rtt;
    return report;
}

} // namespace

class SoLieuMayKhachTest : public QObject {
    Q_OBJECT

private slots:
    // A window of 1 to 9 frames says nothing of the loss. Its size is the counts the viewer tells,
    // or, when it tells none, the frames its rate comes to over the half second since its previous
    // report.
    void smallWindowRule_data()
    {
        // Marks a count the viewer does not tell: the test then leaves that optional field unset
        // rather than storing -1.
        constexpr qint64 untold = -1;
        QTest::addColumn<qint64>("nhan");
        QTest::addColumn<qint64>("mat");
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("reported");
        QTest::addColumn<double>("loss");
        QTest::addColumn<QString>("note");
        // The log line WindowLoss gives for a skipped small window, naming its total frames and
        // the lost ones.
        const auto small = [](int frames, int lost) {
            return QString::fromUtf8("bỏ qua tỉ lệ mất khung: cửa sổ chỉ có %1 khung (%2 mất) — quá ít để nói lên điều gì")
                .arg(frames)
                .arg(lost);
        };
        // Both counts told as 0: a total under one frame leaves the reported 0.2 as it is, with no
        // note.
        QTest::newRow("no window") << qint64(0) << qint64(0) << 0.0 << 0.2 << 0.2 << "";
        // Told 5 received and 1 lost make 6 frames, under 10, so the loss becomes 0 and the note
        // names 6 and 1.
        QTest::newRow("six frames, one lost") << qint64(5) << qint64(1) << 10.0 << 0.17 << 0.0 << small(6, 1);
        // Nine frames is a small window too, but with nothing lost there is nothing to skip and no
        // note.
        QTest::newRow("small window without loss") << qint64(9) << qint64(0) << 18.0 << 0.3 << 0.0 << "";
        // Seven plus three reach 10 frames, enough for the reported 0.3 to stand.
        QTest::newRow("ten frames") << qint64(7) << qint64(3) << 14.0 << 0.3 << 0.3 << "";
        QTest::newRow("twenty-three frames") << qint64(20) << qint64(3) << 40.0 << 0.13 << 0.13 << "";
        // The sum of the counts overflows qint64, which keeps the reported loss as for a large
        // window.
        QTest::newRow("count that overflows") << std::numeric_limits<qint64>::max() << qint64(1) << 0.0 << 0.5 << 0.5
                                              << "";
        // Only the lost count is told; the missing received count is read as 0, giving a window of
        // 1 frame.
        QTest::newRow("lost frames told alone") << untold << qint64(1) << 4.0 << 0.33 << 0.0 << small(1, 1);
        // Neither count told, so the window is estimated over the 0.5 s since the previous report:
        // 4 fps gives 2 received, 2 / (1 − 1/3) = 3 in all, 1 lost.
        QTest::newRow("untold: one of three lost") << untold << untold << 4.0 << 1.0 / 3 << 0.0 << small(3, 1);
        // 10 fps gives 5 received and 5 / 0.99 ≈ 5.05 in all; the loss rounds away yet still
        // counts as one lost frame, so 6 frames.
        QTest::newRow("untold: a sliver of loss in a small window") << untold << untold << 10.0 << 0.01 << 0.0
                                                                    << small(6, 1);
        // 30 fps gives 15 received and 15 / 0.9375 = 16 in all, not a small window, so 0.0625
        // stands.
        QTest::newRow("untold: a scroll's window") << untold << untold << 30.0 << 0.0625 << 0.0625 << "";
        // Nothing received cannot size a window, so the full loss of 1.0 stands.
        QTest::newRow("untold: nothing received") << untold << untold << 0.0 << 1.0 << 1.0 << "";
        // 2 frames with no loss: small, but nothing to skip, hence no note.
        QTest::newRow("untold: no loss") << untold << untold << 4.0 << 0.0 << 0.0 << "";
        // A rate this large gives a window far past 10 frames, so the reported loss stands.
        QTest::newRow("untold: an absurd rate") << untold << untold << 1e300 << 0.5 << 0.5 << "";
    }

    void smallWindowRule()
    {
        ClientStatsReport report;
        QFETCH(qint64, nhan);
        QFETCH(qint64, mat);
        QFETCH(double, fps);
        QFETCH(double, reported);
        if (nhan >= 0)
            report.nhan = nhan;
        if (mat >= 0)
            report.mat = mat;
        report.fps = fps;
        report.loss = reported;
        SoLieuMayKhach soLieu;
        // An empty report half a second earlier sets the time since the previous report that the
        // window estimate uses.
        soLieu.record(ClientStatsReport {}, 99.5);
        QTEST(soLieu.record(report, 100), "note");
        QTEST(soLieu.lossMoiNhat().value(), "loss");
    }

    // A viewer's first report is judged over the half second its reports come apart.
    void firstReportsWindowIsHalfASecond()
    {
        ClientStatsReport report;
        report.fps = 6;
        report.loss = 0.25;
        SoLieuMayKhach soLieu;
        // With no previous report the window is the half second between reports: 6 fps gives 3
        // received, 3 / 0.75 = 4 in all, 1 lost, a small window that is skipped.
        QVERIFY(!soLieu.record(report, 100).isEmpty());
        QCOMPARE(soLieu.lossMoiNhat(), std::optional(0.0));
    }

    void recordStoresOneReport()
    {
        SoLieuMayKhach soLieu;
        QVERIFY(!soLieu.rttMoiNhat() && !soLieu.lossMoiNhat() && !soLieu.nhanLuc());
        const auto report = ClientStatsReport::decode(R"({"rtt": 20, "jitter": 3, "loss": 0, "fps": 30, "pts": 123456})");
        QVERIFY(report && soLieu.record(*report, 100).isEmpty());
        QCOMPARE(soLieu.rttMoiNhat(), std::optional(20.0));
        QCOMPARE(soLieu.minRtt(), std::optional(20.0));
        // With one sample the lowest round trip is that sample itself, so the delay above it is 0.
        QCOMPARE(soLieu.queueingDelay(), std::optional(0.0));
        QCOMPARE(soLieu.jitterMs(), 3.0);
        QCOMPARE(soLieu.lossMoiNhat(), std::optional(0.0));
        QCOMPARE(soLieu.fpsNhan(), 30.0);
        QCOMPARE(soLieu.nhanLuc(), std::optional(100.0));
    }

    void implausibleFiguresAreLimited()
    {
        SoLieuMayKhach soLieu;
        soLieu.record(withRtt(35), 100);
        // Zero, a value at the 60000 ms limit, a negative one and NaN are all refused, so the
        // latest stays 35 and no sample joins the window.
        for (double rtt : {0.0, 60000.0, -5.0, qQNaN()})
            soLieu.record(withRtt(rtt), 101);
        QCOMPARE(soLieu.rttMoiNhat(), std::optional(35.0));
        QCOMPARE(soLieu.queueingDelay(), std::optional(0.0));

        ClientStatsReport odd;
        odd.jitter = -4;
        odd.fps = qQNaN();
        // Jitter is raised to 0 and a NaN frame rate becomes 0; without a rate no window can be
        // estimated, so the loss passes through and is held to 1.
        odd.loss = 1.5;
        soLieu.record(odd, 102);
        QCOMPARE(soLieu.jitterMs(), 0.0);
        QCOMPARE(soLieu.fpsNhan(), 0.0);
        QCOMPARE(soLieu.lossMoiNhat(), std::optional(1.0));
        odd.loss = -0.2;
        soLieu.record(odd, 103);
        QCOMPARE(soLieu.lossMoiNhat(), std::optional(0.0));
    }

    // Nine samples, oldest first: the newest eight have the median (31 + 45) / 2 = 38, the lowest
    // of all is 28.
    void queueingDelayIsTheMedianAboveTheBest()
    {
        SoLieuMayKhach soLieu;
        QVERIFY(!soLieu.queueingDelay());
        double now = 0;
        for (double rtt : {28, 30, 30, 31, 31, 45, 45, 60, 60})
            soLieu.record(withRtt(rtt), now += 0.5);
        QCOMPARE(soLieu.minRtt(), std::optional(28.0));
        // The 38 ms median less the 28 ms best leaves 10 ms.
        QCOMPARE(soLieu.queueingDelay(), std::optional(10.0));
        soLieu.record(withRtt(100), now += 0.5); // newest eight: 30 31 31 45 45 60 60 100
        // The new eight have the median (45 + 45) / 2 = 45, and 45 − 28 = 17; the 28 sample stays
        // the window's lowest though it left the newest eight.
        QCOMPARE(soLieu.queueingDelay(), std::optional(17.0));

        // The highest of the last 2 s (45 60 60 100) above the best of all.
        QCOMPARE(soLieu.peakQueueingDelay(now, 2.0), std::optional(72.0));
        // From 5.25 back 1 s covers the samples at 4.5 and 5.0; the 100 ms one still gives 100 −
        // 28 = 72.
        QCOMPARE(soLieu.peakQueueingDelay(now + 0.25, 1.0), std::optional(72.0));
        // From 8.0 back 2 s reaches no stored sample, so there is no peak.
        QCOMPARE(soLieu.peakQueueingDelay(now + 3, 2.0), std::nullopt);
    }

    // A queue stands when both of the newest round trips, half a second apart, waited in it: one
    // raised by a key frame on its way is no standing queue.
    void standingQueueIsTheLeastOfTheNewest_data()
    {
        QTest::addColumn<QList<double>>("rtts");
        QTest::addColumn<std::optional<double>>("standing");
        QTest::newRow("none") << QList<double> {} << std::optional<double>();
        // Least of the newest two: min(400, 22) − 20 = 2, so the spike alone does not count.
        QTest::newRow("one spike") << QList<double> {20, 21, 20, 400, 22} << std::optional(2.0);
        // min(400, 250) − 20 = 230: both newest round trips waited in a queue.
        QTest::newRow("standing") << QList<double> {20, 21, 300, 400, 250} << std::optional(230.0);
        // min(300, 21) − 20 = 1: the queue has drained by the newest report.
        QTest::newRow("draining") << QList<double> {20, 900, 600, 300, 21} << std::optional(1.0);
    }
    void standingQueueIsTheLeastOfTheNewest()
    {
        QFETCH(QList<double>, rtts);
        QFETCH(std::optional<double>, standing);
        SoLieuMayKhach soLieu;
        double now = 0;
        for (double rtt : rtts)
            soLieu.record(withRtt(rtt), now += 0.5);
        QCOMPARE(soLieu.standingQueueingDelay(), standing);
    }

    // What the path delivered, from the byte counts through the frames the reports name, and what
    // was handed to it, over the last 3 s of reports; nothing before reports 1.5 s apart, for
    // counts that fall, or for a new guest.
    void deliveredRate()
    {
        SoLieuMayKhach soLieu;
        soLieu.record(withRtt(20), 10, SoLieuMayKhach::Delivery {0, 0});
        soLieu.record(withRtt(20), 10.5, SoLieuMayKhach::Delivery {125000, 125000});
        soLieu.record(withRtt(20), 11, SoLieuMayKhach::Delivery {250000, 250000});
        // The reports so far span only 10 to 11, under the 1.5 s a delivered rate needs.
        QCOMPARE(soLieu.deliveredBitsPerSecond(), std::nullopt);
        soLieu.record(withRtt(20), 11.5, SoLieuMayKhach::Delivery {375000, 375000});
        // 375000 bytes over 10 to 11.5 is 375000 × 8 / 1.5 = 2000000 bit/s.
        QCOMPARE(soLieu.deliveredBitsPerSecond(), std::optional<qint64>(2000000));
        // A report that names no known frame leaves the count out.
        soLieu.record(withRtt(20), 12, std::nullopt);
        // A third of the rate over the last 3 s: from 375000 at 11.5 to 562500 at 14.5.
        // Twice that was handed over meanwhile.
        soLieu.record(withRtt(20), 13, SoLieuMayKhach::Delivery {375000, 500000});
        soLieu.record(withRtt(20), 14.5, SoLieuMayKhach::Delivery {562500, 750000});
        // From 11.5 to 14.5: (562500 − 375000) × 8 / 3 = 500000 bit/s; the report at 10 has left
        // the 3 s window.
        QCOMPARE(soLieu.deliveredBitsPerSecond(), std::optional<qint64>(500000));
        const std::optional<LinkFigures> figures = soLieu.freshFigures(14.5);
        QVERIFY(figures);
        QCOMPARE(figures->deliveredBitsPerSecond, std::optional<qint64>(500000));
        // Sent over the same span: (750000 − 375000) × 8 / 3 = 1000000 bit/s.
        QCOMPARE(figures->sentBitsPerSecond, std::optional<qint64>(1000000));
        // Every round trip was 20 ms, so no queue stands.
        QCOMPARE(figures->standingQueueingMs, std::optional(0.0));

        soLieu.record(withRtt(20), 15, SoLieuMayKhach::Delivery {1000, 1000});
        // Counts below the previous report's tell no rate.
        QCOMPARE(soLieu.deliveredBitsPerSecond(), std::nullopt);
        soLieu.clear();
        soLieu.record(withRtt(20), 16, SoLieuMayKhach::Delivery {2000, 2000});
        QCOMPARE(soLieu.deliveredBitsPerSecond(), std::nullopt);
    }

    void samplesAgeOutAndAreBounded()
    {
        SoLieuMayKhach soLieu;
        soLieu.record(withRtt(10), 0);
        soLieu.record(withRtt(50), 20);
        QCOMPARE(soLieu.minRtt(), std::optional(10.0));
        soLieu.record(withRtt(50), 30); // the first is exactly 30 s old: kept
        QCOMPARE(soLieu.minRtt(), std::optional(10.0));
        // The first sample is now 30.5 s old, past the 30 s window, so it is dropped.
        soLieu.record(withRtt(50), 30.5);
        QCOMPARE(soLieu.minRtt(), std::optional(50.0));

        SoLieuMayKhach bounded;
        bounded.record(withRtt(5), 0);
        // 239 more samples bring the store to exactly sampleLimit, all within 3 s of the first, so
        // only the count limit can drop one.
        for (int i = 0; i < SoLieuMayKhach::sampleLimit - 1; ++i)
            bounded.record(withRtt(40), 0.01 * (i + 1));
        QCOMPARE(bounded.minRtt(), std::optional(5.0));
        bounded.record(withRtt(40), 3);
        // The 241st sample pushes out the oldest, the 5 ms one.
        QCOMPARE(bounded.minRtt(), std::optional(40.0));
    }

    void freshFigures()
    {
        SoLieuMayKhach soLieu;
        QVERIFY(!soLieu.freshFigures(0));
        ClientStatsReport noRtt;
        noRtt.jitter = 5;
        soLieu.record(noRtt, 10);
        QVERIFY2(!soLieu.freshFigures(10), "a report before any accepted round trip has no queueing delay");

        ClientStatsReport report = withRtt(30);
        report.jitter = 6;
        report.loss = 0.01;
        soLieu.record(report, 20);
        // Read 3 s after the report, exactly at freshSeconds, it still counts as fresh.
        const std::optional<LinkFigures> figures = soLieu.freshFigures(23);
        QVERIFY(figures);
        QCOMPARE(figures->queueingMs, std::optional(0.0));
        QCOMPARE(figures->loss, std::optional(0.01));
        QCOMPARE(figures->jitterMs, 6.0);
        QVERIFY(!figures->queuedBytes);
        QCOMPARE(figures->queueLimitBytes, qint64(300000));
        QVERIFY2(!soLieu.freshFigures(23.1), "a report 3.1 s old is stale");
    }

    void clearForgetsTheLastGuest()
    {
        SoLieuMayKhach soLieu;
        ClientStatsReport report = withRtt(30);
        report.jitter = 6;
        report.loss = 0.3;
        report.fps = 30;
        soLieu.record(report, 20);
        soLieu.clear();
        // clear empties the round-trip window too, not only the latest values.
        QVERIFY(!soLieu.rttMoiNhat() && !soLieu.lossMoiNhat() && !soLieu.nhanLuc() && !soLieu.minRtt());
        QCOMPARE(soLieu.jitterMs(), 0.0);
        QCOMPARE(soLieu.fpsNhan(), 0.0);
        QVERIFY(!soLieu.freshFigures(20));
    }
};

QTEST_GUILESS_MAIN(SoLieuMayKhachTest)
#include "so_lieu_may_khach_test.moc"
