#include "host/server/adaptation/adaptation_tick.h"

#include <QTest>

using namespace ryn;

namespace {

// A tick at `now` with the given rate and ceiling, nothing from the viewer or the pipe, and a
// local queue that neither raises nor lowers the rate.
AdaptationReadings quiet(double now, qint64 currentBitrate = 3000000, qint64 cap = 3000000)
{
    AdaptationReadings readings;
    readings.now = now;
    readings.currentBitrate = currentBitrate;
    readings.cap = cap;
    readings.queuedBytes = 100000;
    readings.lastClientMessage = now;
    return readings;
}

LinkFigures viewerFigures(double loss, double queueingMs = 10, double jitterMs = 10)
{
    return LinkFigures {queueingMs, loss, jitterMs, std::nullopt, 300000};
}

LinkSummary summaryFigures()
{
    LinkSummary summary;
    summary.rttMs = 20;
    return summary;
}

} // namespace

class AdaptationTickTest : public QObject {
    Q_OBJECT

private slots:
    // The first tick only records the ceiling; when it has risen by the next, the rate follows it
    // up in proportion.
    void rateFollowsRisingCeiling()
    {
        AdaptationTick tick;
        AdaptationStep step = tick.updateLinkStats(quiet(0, 900000, 1000000));
        QCOMPARE(step.bitrate, std::nullopt);
        QCOMPARE(step.steering.source, QString::fromUtf8("hàng đợi"));
        QCOMPARE(tick.tranNhipTruoc(), qint64(1000000));

        step = tick.updateLinkStats(quiet(0.25, 900000, 3000000));
        QCOMPARE(step.bitrate, std::optional<qint64>(2700000));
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
        QCOMPARE(step.bitrate, std::nullopt);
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
            return tick.updateLinkStats(readings).bitrate;
        };
        // 1.5 times 800 kbit/s holds the rate at 2 Mbit/s until the allowance has grown by 2/3.
        tickAt(0);
        for (double now = 0.25; now < 11; now += 0.25) {
            const std::optional<qint64> bitrate = tickAt(now);
            if (now <= 9)
                QCOMPARE(bitrate, std::nullopt);
        }
        QCOMPARE(tickAt(11), std::optional<qint64>(2160000));

        readings.viewerPeakQueueingMs = 300;
        QCOMPARE(tickAt(11.25), std::nullopt);
        readings.viewerPeakQueueingMs.reset();
        QCOMPARE(tickAt(11.5), std::nullopt);

        readings.queuedBytes = 400000;
        const AdaptationStep step = tick.updateLinkStats(readings);
        QCOMPARE(step.bitrate, std::optional<qint64>(1700000));
        QCOMPARE(step.steering.source, QString::fromUtf8("hàng đợi"));
        QCOMPARE(step.steering.figures.queuedBytes, std::optional<qint64>(400000));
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
        QCOMPARE(step.bitrate, std::optional<qint64>(1800000));
        QCOMPARE(step.notes, QStringList {QString::fromUtf8("điều tiết (khách): mất 12% khung → 1800 kbps (từ 3000)")});

        // A clear path raises the rate by 8 %, too little to be logged, and never above the ceiling.
        readings.viewerFigures = viewerFigures(0);
        readings.currentBitrate = 1800000;
        step = tick.updateLinkStats(readings);
        QCOMPARE(step.bitrate, std::optional<qint64>(1944000));
        QVERIFY(step.notes.isEmpty());
        readings.currentBitrate = 2900000;
        QCOMPARE(tick.updateLinkStats(readings).bitrate, std::optional<qint64>(3000000));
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
