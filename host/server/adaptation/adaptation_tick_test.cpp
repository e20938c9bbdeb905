#include "host/server/adaptation/adaptation_tick.h"

#include "host/server/adaptation/bitrate_ceiling.h"
#include "host/server/adaptation/so_lieu_may_khach.h"

#include <QTest>

using namespace ryn;

namespace {

// A tick at `now` with the given rate and ceiling, nothing from the viewer or the pipe, and a
// local queue that neither raises nor lowers the rate.
AdaptationReadings quiet(double now, qint64 linkBitsPerSecond = 3000000, qint64 cap = 3000000)
{
    AdaptationReadings readings;
    readings.now = now;
    readings.linkBitsPerSecond = linkBitsPerSecond;
    readings.cap = cap;
    readings.queuedBytes = 100000;
    readings.lastClientMessage = now;
    return readings;
}

LinkFigures viewerFigures(double loss, double queueingMs = 10, double jitterMs = 10)
{
    return LinkFigures {queueingMs, loss, jitterMs, std::nullopt, 300000};
}

// What a viewer that names the frames it received tells: the median and the standing queue of its
// round trips, and what the path delivered.
LinkFigures deliveryFigures(double medianMs, double standingMs, std::optional<qint64> delivered, double loss = 0,
                            std::optional<qint64> sent = std::nullopt)
{
    return LinkFigures {medianMs, loss, 5, std::nullopt, 300000, standingMs, delivered, sent};
}

LinkSummary summaryFigures()
{
    LinkSummary summary;
    summary.rttMs = 20;
    return summary;
}

// What a minute of typing at five characters a second did to the session, with every part of the
// adaptation at its real defaults.
struct TypingMinute {
    int widthSteps = 0;
    // Once the screen has become still (4 s after it moved).
    int encoderRateChangesWhileStill = 0;
    qint64 lowestRate = std::numeric_limits<qint64>::max();
    qint64 lastRate = 0;
    EncoderRate encoderRate;
};

// The viewer reports twice a second: a round trip of a millisecond or two, the jitter given, five
// frames a second, and in every third report one of its frames lost (of the two or three in its
// window) when `losing`, with the window's counts when `counts`. The screen moved once, at the
// start; then each typed character changes a thousandth of it, and a key frame goes every 4 s. The
// tick runs four times a second, and its decisions are carried out as the server carries them out.
TypingMinute typeForAMinute(double jitterMs, bool losing, bool counts)
{
    constexpr qint64 cap = 12000000;
    AdaptationTick tick;
    BitrateCeiling ceiling;
    SoLieuMayKhach viewer;
    TypingMinute minute;
    qint64 rate = 4000000;
    minute.encoderRate = EncoderRate::of(rate);
    qint64 width = 1920;
    double lanDoiBacPhanGiai = 0;
    qint64 sent = 0;
    for (int i = 0; i <= 240; ++i) {
        const double now = 100 + 0.25 * i;
        if (i % 2 == 0) {
            const bool lost = losing && i % 6 == 0;
            ClientStatsReport report;
            report.rtt = 1 + 0.5 * (i % 3);
            report.jitter = jitterMs;
            report.fps = lost ? 4 : 5;
            report.loss = lost ? 1.0 / 3 : 0;
            if (counts) {
                report.nhan = lost ? 2 : 3;
                report.mat = lost ? 1 : 0;
            }
            viewer.record(report, now);
        }
        sent += 250 + (i % 16 == 0 ? 40000 : 0);
        AdaptationReadings readings;
        readings.now = now;
        readings.linkBitsPerSecond = rate;
        readings.cap = cap;
        readings.encoderRate = minute.encoderRate;
        readings.quietCap = ceiling.quietCap(cap, i == 0 ? 1.0 : 0.001, now);
        readings.viewerFigures = viewer.freshFigures(now);
        readings.videoBytesSent = sent;
        readings.viewerPeakQueueingMs = viewer.peakQueueingDelay(now, RecentSending::defaultWindowSeconds);
        readings.beRongGoc = 1920;
        readings.runningWidth = width;
        readings.lanDoiBacPhanGiai = lanDoiBacPhanGiai;
        readings.lossMoiNhat = viewer.lossMoiNhat();
        readings.viewerReportAt = viewer.nhanLuc();
        readings.lastClientMessage = now;
        const AdaptationStep step = tick.updateLinkStats(readings);
        rate = step.linkBitsPerSecond.value_or(rate);
        minute.lowestRate = std::min(minute.lowestRate, rate);
        minute.lastRate = rate;
        if (step.encoderRate) {
            const bool ownRateChanged = step.encoderRate->frameBitsPerSecond != minute.encoderRate.frameBitsPerSecond;
            minute.encoderRateChangesWhileStill += ownRateChanged && readings.quietCap && now > 104 ? 1 : 0;
            minute.encoderRate = *step.encoderRate;
        }
        if (step.width) {
            ++minute.widthSteps;
            width = step.width->width;
            lanDoiBacPhanGiai = now;
        }
    }
    return minute;
}

} // namespace

Q_DECLARE_METATYPE(LinkFigures)

class AdaptationTickTest : public QObject {
    Q_OBJECT

private slots:
    // The first tick only records the ceiling; when it has risen by the next, the rate follows it
    // up in proportion.
    void rateFollowsRisingCeiling()
    {
        AdaptationTick tick;
        AdaptationStep step = tick.updateLinkStats(quiet(0, 900000, 1000000));
        QCOMPARE(step.linkBitsPerSecond, std::nullopt);
        QCOMPARE(step.steering.source, QString::fromUtf8("hàng đợi"));
        QCOMPARE(tick.tranNhipTruoc(), qint64(1000000));

        step = tick.updateLinkStats(quiet(0.25, 900000, 3000000));
        QCOMPARE(step.linkBitsPerSecond, std::optional<qint64>(2700000));
        QCOMPARE(step.notes, QStringList {QString::fromUtf8("trần nới 1000 → 3000 kbps (có chuyển động) → tốc độ 900 → 2700")});
        QCOMPARE(tick.tranNhipTruoc(), qint64(3000000));
    }

    // A new guest's first tick only records the ceiling again: the previous guest's, lowered by a
    // still screen, does not make the new guest's rate jump to the top. Nor is a narrower width
    // wanted since the previous guest's time.
    void newGuestStartsAfresh()
    {
        AdaptationTick tick(AdaptationTickTimes {15.0, ResolutionStepTimes {2.5, 20, 6}});
        AdaptationReadings readings = quiet(0, 2000000, 375000);
        readings.beRongGoc = 1920;
        readings.runningWidth = 1920;
        tick.updateLinkStats(readings);
        QCOMPARE(tick.tranNhipTruoc(), qint64(375000));

        tick.restart();
        QCOMPARE(tick.tranNhipTruoc(), qint64(0));
        readings = quiet(100, 2000000, 6000000);
        readings.beRongGoc = 1920;
        readings.runningWidth = 1920;
        const AdaptationStep step = tick.updateLinkStats(readings);
        QCOMPARE(step.linkBitsPerSecond, std::nullopt);
        QCOMPARE(step.width.has_value(), false);
        QCOMPARE(tick.tranNhipTruoc(), qint64(6000000));
    }

    // A clear path raises the rate only as far as the pictures use it, with an allowance that grows
    // (here by a quarter every 4 s) while no queue is seen; a queue, here or on the way, brings the
    // allowance back. A local queue over its limit cuts the rate even while the viewer's last report
    // saw a clear path.
    void sendingBoundsTheRate()
    {
        AdaptationTickTimes times;
        times.headroomGrowthSeconds = 4.0;
        AdaptationTick tick(times);
        AdaptationReadings readings = quiet(0, 2000000, 6000000);
        readings.viewerFigures = viewerFigures(0, 5);
        readings.queuedBytes = 0;
        qint64 sent = 0;
        const auto tickAt = [&](double now) {
            readings.now = now;
            readings.videoBytesSent = sent += 25000; // 800 kbit/s
            return tick.updateLinkStats(readings).linkBitsPerSecond;
        };
        // 1.5 times 800 kbit/s holds the rate at 2 Mbit/s until the allowance has grown by 2/3.
        tickAt(0);
        for (double now = 0.25; now < 11; now += 0.25) {
            const std::optional<qint64> linkBitsPerSecond = tickAt(now);
            if (now <= 9)
                QCOMPARE(linkBitsPerSecond, std::nullopt);
        }
        QCOMPARE(tickAt(11), std::optional<qint64>(2160000));

        readings.viewerPeakQueueingMs = 300;
        QCOMPARE(tickAt(11.25), std::nullopt);
        readings.viewerPeakQueueingMs.reset();
        QCOMPARE(tickAt(11.5), std::nullopt);

        readings.queuedBytes = 400000;
        const AdaptationStep step = tick.updateLinkStats(readings);
        QCOMPARE(step.linkBitsPerSecond, std::optional<qint64>(1700000));
        QCOMPARE(step.steering.source, QString::fromUtf8("hàng đợi"));
        QCOMPARE(step.steering.figures.queuedBytes, std::optional<qint64>(400000));
    }

    // Where the viewer tells what arrived, a standing queue cuts the rate to that, less the margin
    // and the queue's drain, never raising it; a queue that only the slow median still shows cuts
    // nothing. Nor does a queue on a path that delivered nearly all it was given over the same
    // reports: what a screen that sent little got through, or nothing of nothing sent, tells
    // nothing of the path. Without a delivered rate, with one of nothing where more was given, and
    // for loss, the steps stay as they were.
    void queueCutsToWhatArrived_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<LinkFigures>("figures");
        QTest::addColumn<qint64>("next");
        QTest::newRow("standing queue") << qint64(4000000) << deliveryFigures(200, 300, 2000000) << qint64(1300000);
        QTest::newRow("already below") << qint64(1000000) << deliveryFigures(200, 100, 2000000) << qint64(1000000);
        QTest::newRow("only in the median") << qint64(1600000) << deliveryFigures(300, 10, 2000000) << qint64(1600000);
        QTest::newRow("no delivered rate") << qint64(3000000) << deliveryFigures(200, 300, std::nullopt)
                                           << qint64(2550000);
        QTest::newRow("nothing delivered") << qint64(3000000) << deliveryFigures(200, 300, 0) << qint64(2550000);
        QTest::newRow("nothing delivered of what was given")
            << qint64(3000000) << deliveryFigures(200, 300, 0, 0, 1000000) << qint64(2550000);
        QTest::newRow("all it was given, a still screen's little")
            << qint64(3000000) << deliveryFigures(200, 300, 200000, 0, 210000) << qint64(3000000);
        QTest::newRow("nothing given, nothing delivered")
            << qint64(3000000) << deliveryFigures(200, 300, 0, 0, 0) << qint64(3000000);
        QTest::newRow("half of what was given")
            << qint64(4000000) << deliveryFigures(200, 300, 2000000, 0, 4000000) << qint64(1300000);
        QTest::newRow("loss") << qint64(3000000) << deliveryFigures(20, 300, 2000000, 0.05) << qint64(2550000);
        QTest::newRow("clear path") << qint64(1500000) << deliveryFigures(10, 5, 2000000) << qint64(1620000);
    }
    void queueCutsToWhatArrived()
    {
        QFETCH(qint64, current);
        QFETCH(LinkFigures, figures);
        QFETCH(qint64, next);
        AdaptationTick tick;
        AdaptationReadings readings = quiet(10, current, 6000000);
        readings.viewerFigures = figures;
        tick.updateLinkStats(readings);
        readings.now += 0.25;
        QCOMPARE(tick.updateLinkStats(readings).linkBitsPerSecond.value_or(current), next);
    }

    // A queue standing here for half a second cuts the rate at once to what the path carried
    // meanwhile, before any report has come back through it; one on a path that carried what was
    // sent is a key frame's and cuts nothing; and no report tells of more than was carried.
    void aQueueHereCutsToWhatWasCarried_data()
    {
        QTest::addColumn<qint64>("waiting");
        QTest::addColumn<qint64>("sentPerTick");
        QTest::addColumn<std::optional<LinkFigures>>("viewer");
        QTest::addColumn<qint64>("next");
        // 2 Mbit/s carried under 4 Mbit/s sent; 100 kB waiting is 400 ms.
        QTest::newRow("queue here") << qint64(100000) << qint64(125000) << std::optional<LinkFigures>()
                                    << qint64(1200000);
        QTest::newRow("passing queue") << qint64(100000) << qint64(62500) << std::optional<LinkFigures>()
                                       << qint64(4000000);
        QTest::newRow("report tells of more") << qint64(0) << qint64(125000)
                                              << std::optional(deliveryFigures(200, 200, 3000000)) << qint64(1400000);
    }
    void aQueueHereCutsToWhatWasCarried()
    {
        QFETCH(qint64, waiting);
        QFETCH(qint64, sentPerTick);
        QFETCH(std::optional<LinkFigures>, viewer);
        QFETCH(qint64, next);
        AdaptationTick tick;
        AdaptationReadings readings = quiet(10, 4000000, 6000000);
        readings.queuedBytes = waiting;
        readings.viewerFigures = viewer;
        std::optional<qint64> rate;
        for (int i = 0; i < 3; ++i) {
            readings.now = 10 + 0.25 * i;
            readings.carriedBytes = 62500 * i;
            readings.videoBytesSent = sentPerTick * i;
            rate = tick.updateLinkStats(readings).linkBitsPerSecond;
        }
        QCOMPARE(rate.value_or(4000000), next);
    }

    // After the cut, a clear path raises the rate to the margin below what the path carried, and
    // holds it there for as long as the hold lasts; the same stale figures cut no further.
    void risesStopBelowWhatThePathCarried()
    {
        AdaptationTick tick;
        AdaptationReadings readings = quiet(10, 4000000, 6000000);
        readings.queuedBytes = 0;
        readings.viewerFigures = deliveryFigures(200, 300, 2000000);
        qint64 rate = 4000000;
        const auto tickAt = [&](double now) {
            readings.now = now;
            readings.linkBitsPerSecond = rate;
            rate = tick.updateLinkStats(readings).linkBitsPerSecond.value_or(rate);
            return rate;
        };
        tickAt(10);
        QCOMPARE(tickAt(10.25), qint64(1300000));
        QCOMPARE(tickAt(10.5), qint64(1300000));
        readings.viewerFigures = deliveryFigures(10, 5, 1600000);
        for (double now = 10.75; now < 35; now += 0.25)
            tickAt(now);
        QCOMPARE(rate, qint64(1600000));
    }

    // A queue that held the moving pictures back cuts the rate below the floor, to what the path
    // delivered; once the path has lost nothing and queued nothing for a second, the rate rises
    // to the floor, however little a still screen sends and whatever the path delivered then, and
    // no higher until the pictures use it.
    void aCleanPathLeavesTheFloor()
    {
        AdaptationTick tick;
        constexpr qint64 cap = 6000000;
        const qint64 floor = BitrateCeiling::rateFloor(cap);
        AdaptationReadings readings = quiet(10, 1000000, cap);
        readings.queuedBytes = 0;
        readings.videoBytesSent = 0;
        readings.viewerFigures = deliveryFigures(300, 300, 400000, 0, 1000000);
        qint64 rate = 1000000;
        const auto tickAt = [&](double now) {
            readings.now = now;
            readings.linkBitsPerSecond = rate;
            rate = tick.updateLinkStats(readings).linkBitsPerSecond.value_or(rate);
        };
        tickAt(10);
        tickAt(10.25);
        QCOMPARE(rate, BitrateRules::lowestBitrate);
        readings.viewerFigures = deliveryFigures(300, 5, 20000, 0, 20000);
        tickAt(10.5);
        tickAt(11.25);
        QCOMPARE(rate, BitrateRules::lowestBitrate);
        tickAt(11.5);
        QCOMPARE(rate, qint64(324000));
        double now = 11.5;
        while (rate < floor && now < 20)
            tickAt(now += 0.25);
        QCOMPARE(rate, floor);
        QVERIFY2(now <= 16, qPrintable(QString::number(now)));
        tickAt(now += 0.25);
        QCOMPARE(rate, floor);
    }

    // The encoder runs at the link's rate while the screen moves, and under a still screen's ceiling
    // while it is still; the link's rate, which the pacer follows, stays.
    void encoderRateUnderAStillScreen()
    {
        AdaptationTick tick;
        AdaptationReadings readings = quiet(0, 6000000, 6000000);
        readings.encoderRate = EncoderRate::of(6000000);
        QCOMPARE(tick.updateLinkStats(readings).encoderRate, std::nullopt);
        readings.quietCap = 750000;
        AdaptationStep step = tick.updateLinkStats(readings);
        QCOMPARE(step.encoderRate, std::optional(EncoderRate {750000, 6000000}));
        QCOMPARE(step.linkBitsPerSecond, std::nullopt);
        readings.encoderRate = EncoderRate {750000, 6000000};
        QCOMPARE(tick.updateLinkStats(readings).encoderRate, std::nullopt);
        readings.quietCap.reset();
        QCOMPARE(tick.updateLinkStats(readings).encoderRate, std::optional(EncoderRate::of(6000000)));
    }

    // Under a still screen's ceiling a change of the link's rate alone reaches the encoder, with
    // the ceiling beside it: its frames are sized to the link it has now. Here the viewer's queue
    // cuts the link's rate while the ceiling holds the encoder's own.
    void theLinkAloneChangesUnderAStillScreen()
    {
        AdaptationTick tick;
        AdaptationReadings readings = quiet(0, 6000000, 6000000);
        readings.quietCap = 750000;
        readings.encoderRate = EncoderRate {750000, 6000000};
        QCOMPARE(tick.updateLinkStats(readings).encoderRate, std::nullopt);
        readings.now = 0.25;
        readings.viewerFigures = viewerFigures(0, 200);
        const AdaptationStep step = tick.updateLinkStats(readings);
        QCOMPARE(step.linkBitsPerSecond, std::optional<qint64>(5100000));
        QCOMPARE(step.encoderRate, std::optional(EncoderRate {750000, 5100000}));
    }

    // A still screen never narrows, however long a narrower width has been wanted; it widens when
    // the rate allows. Once it moves, the need counts from then.
    void stillScreenKeepsItsWidth_data()
    {
        QTest::addColumn<bool>("still");
        QTest::addColumn<qint64>("running");
        QTest::addColumn<qint64>("linkBitsPerSecond");
        QTest::addColumn<qint64>("width");
        QTest::newRow("moving, narrows") << false << qint64(1920) << qint64(1800000) << qint64(1280);
        QTest::newRow("still, keeps its width") << true << qint64(1920) << qint64(1800000) << qint64(0);
        QTest::newRow("still, widens") << true << qint64(1280) << qint64(4000000) << qint64(1920);
    }

    void stillScreenKeepsItsWidth()
    {
        QFETCH(bool, still);
        QFETCH(qint64, running);
        QFETCH(qint64, linkBitsPerSecond);
        AdaptationTick tick;
        AdaptationReadings readings = quiet(0, linkBitsPerSecond, 6000000);
        readings.encoderRate = EncoderRate::of(linkBitsPerSecond);
        if (still)
            readings.quietCap = 750000;
        readings.beRongGoc = 1920;
        readings.runningWidth = running;
        std::optional<ResolutionSteps::WidthChange> change;
        for (double now = 30; now < 40 && !change; now += 0.25) {
            readings.now = now;
            change = tick.updateLinkStats(readings).width;
        }
        QTEST(change ? change->width : qint64(0), "width");
    }

    // A minute of typing rebuilds nothing: the width stays, the link's rate stays in the full
    // width's row, and the encoder's rate, once under the still screen's ceiling, stays there. A
    // frame lost in a window of three does not cut the rate, whether the viewer tells its counts or
    // not.
    void typingForAMinute_data()
    {
        QTest::addColumn<double>("jitter");
        QTest::addColumn<bool>("losing");
        QTest::addColumn<bool>("counts");
        QTest::newRow("loopback") << 2.0 << false << false;
        QTest::newRow("Wi-Fi's jitter") << 35.0 << false << false;
        QTest::newRow("a frame lost now and then, counts told") << 35.0 << true << true;
        QTest::newRow("a frame lost now and then, five keys alone") << 35.0 << true << false;
    }

    void typingForAMinute()
    {
        QFETCH(double, jitter);
        QFETCH(bool, losing);
        QFETCH(bool, counts);
        const TypingMinute minute = typeForAMinute(jitter, losing, counts);
        QCOMPARE(minute.widthSteps, 0);
        QCOMPARE(minute.encoderRateChangesWhileStill, 0);
        QCOMPARE(minute.encoderRate.frameBitsPerSecond, qint64(1500000));
        QCOMPARE(minute.encoderRate.linkBitsPerSecond, minute.lastRate);
        QVERIFY2(minute.lowestRate >= 4000000, qPrintable(QString::number(minute.lowestRate)));
    }

    // The viewer's figures come first; a large step is logged with its source.
    void rateStepFromTheViewer()
    {
        AdaptationTick tick;
        AdaptationReadings readings = quiet(0);
        readings.viewerFigures = viewerFigures(0.12);
        AdaptationStep step = tick.updateLinkStats(readings);
        QCOMPARE(step.steering.source, QString::fromUtf8("khách"));
        QCOMPARE(step.steering.figures.queueingMs, std::optional(10.0));
        QCOMPARE(step.linkBitsPerSecond, std::optional<qint64>(1800000));
        QCOMPARE(step.notes, QStringList {QString::fromUtf8("điều tiết (khách): mất 12% khung → 1800 kbps (từ 3000)")});

        // A clear path raises the rate by 8 %, too little to be logged, and never above the ceiling.
        readings.viewerFigures = viewerFigures(0);
        readings.linkBitsPerSecond = 1800000;
        step = tick.updateLinkStats(readings);
        QCOMPARE(step.linkBitsPerSecond, std::optional<qint64>(1944000));
        QVERIFY(step.notes.isEmpty());
        readings.linkBitsPerSecond = 2900000;
        QCOMPARE(tick.updateLinkStats(readings).linkBitsPerSecond, std::optional<qint64>(3000000));
    }

    // The viewer reports twice a second and the tick runs four times: a report's lost frames cut
    // the rate at one tick and the ticks after it hold the rate, though that report stays the
    // newest for two seconds (a busy viewer's); each report after it that loses cuts once again,
    // down to the floor.
    void aReportsLossCutsOnce()
    {
        AdaptationTick tick;
        AdaptationReadings readings = quiet(0);
        readings.viewerFigures = viewerFigures(0.43);
        readings.viewerReportAt = 0;
        qint64 rate = 3000000;
        QList<qint64> rates;
        for (int i = 0; i < 12; ++i) {
            readings.now = 0.25 * i;
            readings.lastClientMessage = readings.now;
            readings.linkBitsPerSecond = rate;
            if (i >= 8 && i % 2 == 0)
                readings.viewerReportAt = readings.now;
            rate = tick.updateLinkStats(readings).linkBitsPerSecond.value_or(rate);
            rates << rate;
        }
        QCOMPARE(rates, (QList<qint64>{1800000, 1800000, 1800000, 1800000, 1800000, 1800000, 1800000, 1800000,
                                       1080000, 1080000, 750000, 750000}));
    }

    // The width follows the rate this tick has just set.
    void widthFollowsTheNewRate()
    {
        AdaptationTick tick(AdaptationTickTimes {15.0, ResolutionStepTimes {0, 20, 6}});
        AdaptationReadings readings = quiet(0);
        readings.beRongGoc = 1920;
        readings.runningWidth = 1920;
        QCOMPARE(tick.updateLinkStats(readings).width.has_value(), false);
        readings.viewerFigures = viewerFigures(0.12);
        const AdaptationStep step = tick.updateLinkStats(readings);
        QVERIFY(step.width);
        QCOMPARE(step.width->width, qint64(1280));
        QCOMPARE(step.notes.last(), QString::fromUtf8("phân giải: 1920 → 1280 px (tốc độ 1800 kbps)"));
    }

    void parityByTheViewersLoss()
    {
        AdaptationTick tick;
        AdaptationReadings readings = quiet(0);
        readings.fec = true;
        readings.lossMoiNhat = 0.006;
        AdaptationStep step = tick.updateLinkStats(readings);
        QVERIFY(step.parity && step.parity->on);
        QCOMPARE(step.notes, QStringList {QString::fromUtf8("gói chẵn-lẻ: BẬT (mất 0.60%)")});

        readings.dangDungChanLe = true;
        readings.fec = false;
        step = tick.updateLinkStats(readings);
        QVERIFY(step.parity && !step.parity->on);
        QVERIFY(step.notes.isEmpty());
    }

    // Every tick with a round trip publishes a summary with this tick's source and rate; the 40th
    // is also logged. Ticks without one are not counted.
    void summaries()
    {
        AdaptationTick tick;
        AdaptationReadings readings = quiet(0);
        AdaptationStep step = tick.updateLinkStats(readings);
        QCOMPARE(step.summary, std::nullopt);
        QCOMPARE(tick.demNhipGhiSo(), qint64(0));

        readings.summary = summaryFigures();
        readings.viewerFigures = viewerFigures(0.12);
        step = tick.updateLinkStats(readings);
        QVERIFY(step.summary);
        QVERIFY(step.summary->startsWith(QString::fromUtf8("khách · trễ 20 ms")));
        QVERIFY(step.summary->contains(QStringLiteral(" · 1800 kbps · ")));
        for (int i = 2; i < 40; ++i)
            QVERIFY(!tick.updateLinkStats(quiet(i)).summary);
        for (int i = 2; i < 40; ++i) {
            readings.now = 100 + i;
            readings.lastClientMessage = readings.now;
            step = tick.updateLinkStats(readings);
            QCOMPARE(step.notes.size(), 1); // the rate step's
        }
        step = tick.updateLinkStats(readings);
        QCOMPARE(tick.demNhipGhiSo(), qint64(40));
        QCOMPARE(step.notes.last(), QString::fromUtf8("đường truyền: ") + *step.summary);
    }

    // Every 8th tick reports frames dropped on a congested path.
    void congestionEveryEighthTick()
    {
        AdaptationTick tick;
        AdaptationReadings readings = quiet(0);
        readings.droppedFrames = 5;
        for (int i = 1; i < 8; ++i)
            QCOMPARE(tick.updateLinkStats(readings).reportedDrops, qint64(0));
        AdaptationStep step = tick.updateLinkStats(readings);
        QCOMPARE(step.reportedDrops, qint64(5));
        QCOMPARE(step.notes, QStringList {QString::fromUtf8("bỏ 5 khung vì đường tắc (ùn 97 KB, tốc độ 3000 kbps)")});

        // A new timer counts from 0 again.
        for (int i = 1; i < 5; ++i)
            tick.updateLinkStats(readings);
        tick.restart();
        for (int i = 1; i < 8; ++i)
            QCOMPARE(tick.updateLinkStats(readings).reportedDrops, qint64(0));
        QCOMPARE(tick.updateLinkStats(readings).reportedDrops, qint64(5));
    }

    // A viewer silent for more than 15 s loses its session at the next 2-second check.
    void silentViewer_data()
    {
        QTest::addColumn<double>("silence");
        QTest::addColumn<bool>("ends");
        QTest::newRow("15 s") << 15.0 << false;
        QTest::newRow("15.25 s") << 15.25 << true;
        QTest::newRow("never heard") << -1.0 << true;
    }

    void silentViewer()
    {
        QFETCH(double, silence);
        QFETCH(bool, ends);
        AdaptationTick tick;
        AdaptationReadings readings = quiet(1000);
        readings.lastClientMessage = silence < 0 ? std::numeric_limits<double>::lowest() : 1000 - silence;
        for (int i = 1; i < 8; ++i)
            QVERIFY(!tick.updateLinkStats(readings).endSession);
        const AdaptationStep step = tick.updateLinkStats(readings);
        QCOMPARE(step.endSession, ends);
        if (ends)
            QCOMPARE(step.notes, QStringList {QString::fromUtf8("khách im quá 15 giây → ngưng chụp, về trạng thái chờ")});
    }

    // Everything in one tick, in the tick's order.
    void order()
    {
        AdaptationTick tick(AdaptationTickTimes {15.0, ResolutionStepTimes {0, 20, 6}});
        AdaptationReadings readings = quiet(0);
        readings.summary = summaryFigures();
        for (int i = 1; i < 40; ++i)
            tick.updateLinkStats(readings);
        readings.now = 20;
        readings.viewerFigures = viewerFigures(0.12);
        readings.beRongGoc = 1920;
        readings.runningWidth = 1920;
        readings.fec = true;
        readings.lossMoiNhat = 0.12;
        readings.droppedFrames = 3;
        readings.queuedBytes = 500000;
        const AdaptationStep step = tick.updateLinkStats(readings);
        QCOMPARE(step.notes.size(), 6);
        const QStringList starts {QString::fromUtf8("điều tiết"), QString::fromUtf8("phân giải"),
                                  QString::fromUtf8("gói chẵn-lẻ"), QString::fromUtf8("đường truyền"),
                                  QString::fromUtf8("bỏ 3 khung"), QString::fromUtf8("khách im")};
        for (int i = 0; i < starts.size(); ++i)
            QVERIFY2(step.notes[i].startsWith(starts[i]), qPrintable(step.notes[i]));
        QVERIFY(step.endSession);
    }
};

QTEST_GUILESS_MAIN(AdaptationTickTest)
#include "adaptation_tick_test.moc"
