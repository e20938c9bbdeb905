#include "host/server/adaptation/so_lieu_may_khach.h"

#include <QTest>

using namespace ryn;

namespace {

ClientStatsReport withRtt(double rtt)
{
    ClientStatsReport report;
    report.rtt = rtt;
    return report;
}

LinkFigures viewerFigures(std::optional<double> queueingMs, std::optional<double> loss, double jitterMs = 0)
{
    return LinkFigures {queueingMs, loss, jitterMs, std::nullopt, SoLieuMayKhach::queueLimitBytes};
}

LinkFigures queueFigures(qint64 queuedBytes)
{
    return LinkFigures {std::nullopt, std::nullopt, 0, queuedBytes, SoLieuMayKhach::queueLimitBytes};
}

} // namespace

Q_DECLARE_METATYPE(LinkFigures)

class SoLieuMayKhachTest : public QObject {
    Q_OBJECT

private slots:
    // A window of 1 to 9 frames says nothing of the loss. Its size is the counts the viewer tells,
    // or, when it tells none, the frames its rate comes to over the half second since its previous
    // report.
    void smallWindowRule_data()
    {
        constexpr qint64 untold = -1;
        QTest::addColumn<qint64>("nhan");
        QTest::addColumn<qint64>("mat");
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("reported");
        QTest::addColumn<double>("loss");
        QTest::addColumn<QString>("note");
        const auto small = [](int frames, int lost) {
            return QString::fromUtf8("bỏ qua tỉ lệ mất khung: cửa sổ chỉ có %1 khung (%2 mất) — quá ít để nói lên điều gì")
                .arg(frames)
                .arg(lost);
        };
        QTest::newRow("no window") << qint64(0) << qint64(0) << 0.0 << 0.2 << 0.2 << "";
        QTest::newRow("six frames, one lost") << qint64(5) << qint64(1) << 10.0 << 0.17 << 0.0 << small(6, 1);
        QTest::newRow("small window without loss") << qint64(9) << qint64(0) << 18.0 << 0.3 << 0.0 << "";
        QTest::newRow("ten frames") << qint64(7) << qint64(3) << 14.0 << 0.3 << 0.3 << "";
        QTest::newRow("twenty-three frames") << qint64(20) << qint64(3) << 40.0 << 0.13 << 0.13 << "";
        QTest::newRow("count that overflows") << std::numeric_limits<qint64>::max() << qint64(1) << 0.0 << 0.5 << 0.5
                                              << "";
        QTest::newRow("lost frames told alone") << untold << qint64(1) << 4.0 << 0.33 << 0.0 << small(1, 1);
        QTest::newRow("untold: one of three lost") << untold << untold << 4.0 << 1.0 / 3 << 0.0 << small(3, 1);
        QTest::newRow("untold: a sliver of loss in a small window") << untold << untold << 10.0 << 0.01 << 0.0
                                                                    << small(6, 1);
        QTest::newRow("untold: a scroll's window") << untold << untold << 30.0 << 0.0625 << 0.0625 << "";
        QTest::newRow("untold: nothing received") << untold << untold << 0.0 << 1.0 << 1.0 << "";
        QTest::newRow("untold: no loss") << untold << untold << 4.0 << 0.0 << 0.0 << "";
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
        QVERIFY(!soLieu.record(report, 100).isEmpty());
        QCOMPARE(soLieu.lossMoiNhat(), std::optional(0.0));
    }

    void recordStoresOneReport()
    {
        SoLieuMayKhach soLieu;
        QVERIFY(!soLieu.rttMoiNhat() && !soLieu.lossMoiNhat() && !soLieu.nhanLuc());
        const ParsedClientStats parsed = parseClientStats(R"({"rtt": 20, "jitter": 3, "loss": 0, "fps": 30, "pts": 123456})");
        QVERIFY(soLieu.record(parsed.report, 100).isEmpty());
        QCOMPARE(soLieu.rttMoiNhat(), std::optional(20.0));
        QCOMPARE(soLieu.minRtt(), std::optional(20.0));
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
        for (double rtt : {0.0, 60000.0, -5.0, qQNaN()})
            soLieu.record(withRtt(rtt), 101);
        QCOMPARE(soLieu.rttMoiNhat(), std::optional(35.0));
        QCOMPARE(soLieu.queueingDelay(), std::optional(0.0));

        ClientStatsReport odd;
        odd.jitter = -4;
        odd.fps = qQNaN();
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
        QCOMPARE(soLieu.queueingDelay(), std::optional(10.0));
        soLieu.record(withRtt(100), now += 0.5); // newest eight: 30 31 31 45 45 60 60 100
        QCOMPARE(soLieu.queueingDelay(), std::optional(17.0));

        // The highest of the last 2 s (45 60 60 100) above the best of all.
        QCOMPARE(soLieu.peakQueueingDelay(now, 2.0), std::optional(72.0));
        QCOMPARE(soLieu.peakQueueingDelay(now + 0.25, 1.0), std::optional(72.0));
        QCOMPARE(soLieu.peakQueueingDelay(now + 3, 2.0), std::nullopt);
    }

    // A queue stands when both of the newest round trips, half a second apart, waited in it: one
    // raised by a key frame on its way is no standing queue.
    void standingQueueIsTheLeastOfTheNewest_data()
    {
        QTest::addColumn<QList<double>>("rtts");
        QTest::addColumn<std::optional<double>>("standing");
        QTest::newRow("none") << QList<double> {} << std::optional<double>();
        QTest::newRow("one spike") << QList<double> {20, 21, 20, 400, 22} << std::optional(2.0);
        QTest::newRow("standing") << QList<double> {20, 21, 300, 400, 250} << std::optional(230.0);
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

    // What the path delivered, from the byte counts through the frames the reports name, over the
    // last 3 s of reports; nothing before reports 1.5 s apart, for counts that fall, or for a new
    // guest.
    void deliveredRate()
    {
        SoLieuMayKhach soLieu;
        soLieu.record(withRtt(20), 10, 0);
        soLieu.record(withRtt(20), 10.5, 125000);
        soLieu.record(withRtt(20), 11, 250000);
        QCOMPARE(soLieu.deliveredBitsPerSecond(), std::nullopt);
        soLieu.record(withRtt(20), 11.5, 375000);
        QCOMPARE(soLieu.deliveredBitsPerSecond(), std::optional<qint64>(2000000));
        // A report that names no known frame leaves the count out.
        soLieu.record(withRtt(20), 12, std::nullopt);
        // A third of the rate over the last 3 s: from 375000 at 11.5 to 562500 at 14.5.
        soLieu.record(withRtt(20), 13, 375000);
        soLieu.record(withRtt(20), 14.5, 562500);
        QCOMPARE(soLieu.deliveredBitsPerSecond(), std::optional<qint64>(500000));
        const std::optional<LinkFigures> figures = soLieu.freshFigures(14.5);
        QVERIFY(figures);
        QCOMPARE(figures->deliveredBitsPerSecond, std::optional<qint64>(500000));
        QCOMPARE(figures->standingQueueingMs, std::optional(0.0));

        soLieu.record(withRtt(20), 15, 1000);
        QCOMPARE(soLieu.deliveredBitsPerSecond(), std::nullopt);
        soLieu.clear();
        soLieu.record(withRtt(20), 16, 2000);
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
        soLieu.record(withRtt(50), 30.5);
        QCOMPARE(soLieu.minRtt(), std::optional(50.0));

        SoLieuMayKhach bounded;
        bounded.record(withRtt(5), 0);
        for (int i = 0; i < SoLieuMayKhach::sampleLimit - 1; ++i)
            bounded.record(withRtt(40), 0.01 * (i + 1));
        QCOMPARE(bounded.minRtt(), std::optional(5.0));
        bounded.record(withRtt(40), 3);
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
        QVERIFY(!soLieu.rttMoiNhat() && !soLieu.lossMoiNhat() && !soLieu.nhanLuc() && !soLieu.minRtt());
        QCOMPARE(soLieu.jitterMs(), 0.0);
        QCOMPARE(soLieu.fpsNhan(), 0.0);
        QVERIFY(!soLieu.freshFigures(20));
    }

    void bitrateStep_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("floor");
        QTest::addColumn<LinkFigures>("figures");
        QTest::addColumn<qint64>("next");
        QTest::addColumn<QString>("why");

        QTest::newRow("severe loss") << qint64(3000000) << qint64(5000000) << qint64(750000) << viewerFigures(10, 0.12)
                           << qint64(1800000) << QString::fromUtf8("mất 12% khung");
        QTest::newRow("loss") << qint64(3000000) << qint64(5000000) << qint64(750000) << viewerFigures(10, 0.05)
                    << qint64(2550000) << QString::fromUtf8("mất 5% khung");
        QTest::newRow("loss down to the floor") << qint64(1000000) << qint64(5000000) << qint64(750000)
                                      << viewerFigures(std::nullopt, 0.5) << qint64(750000)
                                      << QString::fromUtf8("mất 50% khung");
        QTest::newRow("floor above cap: cap wins") << qint64(1000000) << qint64(500000) << qint64(750000)
                                         << viewerFigures(std::nullopt, 0.5) << qint64(500000)
                                         << QString::fromUtf8("mất 50% khung");
        QTest::newRow("clear path, cut to the cap") << qint64(3000000) << qint64(3000000) << qint64(750000)
                                          << viewerFigures(20, 0.0, 10) << qint64(3000000)
                                          << QString::fromUtf8("đường rảnh (20 ms)");
        QTest::newRow("clear path") << qint64(2000000) << qint64(3000000) << qint64(750000) << viewerFigures(20.7, 0.01, 10)
                          << qint64(2160000) << QString::fromUtf8("đường rảnh (20 ms)");
        QTest::newRow("between: held") << qint64(3000000) << qint64(3000000) << qint64(750000) << viewerFigures(50, 0.0, 10)
                             << qint64(3000000) << QString();
        QTest::newRow("jitter widens the clear band") << qint64(2000000) << qint64(3000000) << qint64(750000)
                                            << viewerFigures(50, 0.0, 40) << qint64(2160000)
                                            << QString::fromUtf8("đường rảnh (50 ms)");
        QTest::newRow("jitter band at most 90 ms") << qint64(2000000) << qint64(3000000) << qint64(750000)
                                         << viewerFigures(95, 0.0, 1e300) << qint64(2000000) << QString();
        QTest::newRow("infinite jitter: 40 ms band") << qint64(2000000) << qint64(3000000) << qint64(750000)
                                           << viewerFigures(45, 0.0, qInf()) << qint64(2000000) << QString();
        QTest::newRow("held below the floor stays") << qint64(100000) << qint64(3000000) << qint64(750000)
                                          << viewerFigures(50, 0.0) << qint64(100000) << QString();
        QTest::newRow("queueing") << qint64(3000000) << qint64(3000000) << qint64(750000) << viewerFigures(180.9, 0.0)
                        << qint64(2550000) << QString::fromUtf8("xếp hàng 180 ms");
        QTest::newRow("long queueing") << qint64(3000000) << qint64(3000000) << qint64(750000) << viewerFigures(400, 0.0)
                             << qint64(1800000) << QString::fromUtf8("xếp hàng 400 ms");
        QTest::newRow("queueing not a number: held") << qint64(3000000) << qint64(3000000) << qint64(750000)
                                           << viewerFigures(qQNaN(), 0.0) << qint64(3000000) << QString();
        QTest::newRow("no figures at all") << qint64(3000000) << qint64(3000000) << qint64(750000)
                                 << viewerFigures(std::nullopt, std::nullopt) << qint64(3000000) << QString();
        QTest::newRow("local queue full") << qint64(3000000) << qint64(3000000) << qint64(750000) << queueFigures(500000)
                                << qint64(2550000) << QString::fromUtf8("hàng đợi 488 KB");
        QTest::newRow("local queue empty") << qint64(2000000) << qint64(3000000) << qint64(750000) << queueFigures(39999)
                                 << qint64(2160000) << QString::fromUtf8("hàng đợi trống");
        QTest::newRow("local queue between") << qint64(2000000) << qint64(3000000) << qint64(750000) << queueFigures(300000)
                                   << qint64(2000000) << QString();
    }

    void bitrateStep()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, cap);
        QFETCH(qint64, floor);
        QFETCH(LinkFigures, figures);
        const auto [next, why] = SoLieuMayKhach::bitrateStep(current, cap, floor, figures);
        QTEST(next, "next");
        QTEST(why, "why");
    }

    void quietScreenCap_data()
    {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<qint64>("result");
        QTest::newRow("still") << qint64(3000000) << 0.001 << qint64(375000);
        QTest::newRow("cursor only") << qint64(3000000) << 0.02 << qint64(1000000);
        QTest::newRow("a little") << qint64(3000000) << 0.05 << qint64(2000000);
        QTest::newRow("two thirds rounds down") << qint64(3000001) << 0.05 << qint64(2000000);
        QTest::newRow("moving") << qint64(3000000) << 0.5 << qint64(3000000);
        QTest::newRow("raised to the floor") << qint64(1200000) << 0.001 << qint64(300000);
        QTest::newRow("small cap raised too") << qint64(200000) << 0.02 << qint64(300000);
        QTest::newRow("small cap, moving") << qint64(200000) << 0.5 << qint64(200000);
        QTest::newRow("negative") << qint64(3000000) << -0.1 << qint64(3000000);
        QTest::newRow("not a number") << qint64(3000000) << qQNaN() << qint64(3000000);
        QTest::newRow("largest cap") << std::numeric_limits<qint64>::max() << 0.05
                                     << qint64(std::numeric_limits<qint64>::max() / 3 * 2);
    }

    void quietScreenCap()
    {
        QFETCH(qint64, cap);
        QFETCH(double, fraction);
        QTEST(SoLieuMayKhach::quietScreenCap(cap, fraction), "result");
    }

    void widthForBitrate_data()
    {
        QTest::addColumn<qint64>("bitrate");
        QTest::addColumn<qint64>("maxWidth");
        QTest::addColumn<qint64>("currentWidth");
        QTest::addColumn<qint64>("width");
        QTest::newRow("up needs headroom") << qint64(3000000) << qint64(1920) << qint64(1280) << qint64(1280);
        QTest::newRow("up with headroom") << qint64(4000000) << qint64(1920) << qint64(1280) << qint64(1920);
        QTest::newRow("down at once") << qint64(2000000) << qint64(1920) << qint64(1920) << qint64(1280);
        QTest::newRow("up to the ceiling") << qint64(9000000) << qint64(2560) << qint64(1920) << qint64(2560);
        QTest::newRow("widest") << qint64(9100000) << qint64(3440) << qint64(2560) << qint64(3440);
        QTest::newRow("no current width") << qint64(3000000) << qint64(1920) << qint64(0) << qint64(1920);
        QTest::newRow("ceiling between rows") << qint64(8000000) << qint64(2400) << qint64(0) << qint64(1920);
        QTest::newRow("1024 row") << qint64(700000) << qint64(1920) << qint64(1920) << qint64(1024);
        QTest::newRow("bottom row") << qint64(100000) << qint64(1920) << qint64(1024) << qint64(800);
        QTest::newRow("bottom row needs no headroom") << qint64(100000) << qint64(1920) << qint64(640) << qint64(800);
        QTest::newRow("narrow ceiling") << qint64(100000) << qint64(700) << qint64(0) << qint64(700);
        QTest::newRow("narrow ceiling, current narrower") << qint64(100000) << qint64(700) << qint64(600)
                                                          << qint64(600);
        QTest::newRow("current above the ceiling") << qint64(3000000) << qint64(1920) << qint64(2560)
                                                   << qint64(1920);
        QTest::newRow("headroom exactly") << qint64(3250000) << qint64(1920) << qint64(1280) << qint64(1920);
    }

    void widthForBitrate()
    {
        QFETCH(qint64, bitrate);
        QFETCH(qint64, maxWidth);
        QFETCH(qint64, currentWidth);
        QTEST(SoLieuMayKhach::widthForBitrate(bitrate, maxWidth, currentWidth), "width");
    }
};

QTEST_GUILESS_MAIN(SoLieuMayKhachTest)
#include "so_lieu_may_khach_test.moc"
