/*
 * Qt Test cases that check BitrateCeiling's rules against worked figures. Most tests are
 * table-driven: a _data slot fills named columns, and the matching slot fetches each row and
 * compares against the expected column. The quiet-screen tests drive a single BitrateCeiling
 * object through a sequence of fractions and times, because quietCap keeps state between calls.
 * One test also checks which source SteeringFigures::choose picks.
 */
#include "host/server/adaptation/bitrate_ceiling.h"
#include "host/server/adaptation/steering_figures.h"

#include <QTest>

using namespace ryn;

// Each private slot runs as a test function. Q_OBJECT needs the moc output, which is included at
// the end of this file.
class BitrateCeilingTest : public QObject {
    Q_OBJECT

private slots:
    void relayBound_data()
    {
        QTest::addColumn<bool>("treatedAsRelayed");
        QTest::addColumn<bool>("viaRelayConnection");
        QTest::addColumn<bool>("pipeHealthy");
        QTest::addColumn<bool>("bound");
        // A relayed connection is bound only while the direct pipe is not healthy. Treating every
        // session as relayed binds the session even over a healthy pipe.
        QTest::newRow("relayed") << false << true << false << true;
        QTest::newRow("relayed, direct pipe healthy") << false << true << true << false;
        QTest::newRow("local network") << false << false << false << false;
        QTest::newRow("treated as relayed") << true << false << true << true;
    }

    void relayBound()
    {
        QFETCH(bool, treatedAsRelayed);
        QFETCH(bool, viaRelayConnection);
        QFETCH(bool, pipeHealthy);
        QTEST(BitrateCeiling::relayBound(treatedAsRelayed, viaRelayConnection, pipeHealthy), "bound");
    }

    void relayCeiling_data()
    {
        QTest::addColumn<qint64>("tranRelay");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<qint64>("cap");
        // With no relay limit (0), or a negative one, the preset of 3000000 stands whether or not
        // the session is bound. A bound limit of 2000000 wins, and a limit of 9000000 is held to
        // the preset.
        QTest::newRow("no relay ceiling, bound") << qint64(0) << true << qint64(3000000);
        QTest::newRow("no relay ceiling, not bound") << qint64(0) << false << qint64(3000000);
        QTest::newRow("relay ceiling, bound") << qint64(2000000) << true << qint64(2000000);
        QTest::newRow("relay ceiling, healthy pipe") << qint64(2000000) << false << qint64(3000000);
        QTest::newRow("relay ceiling above the preset") << qint64(9000000) << true << qint64(3000000);
        QTest::newRow("negative relay ceiling") << qint64(-1) << true << qint64(3000000);
    }

    void relayCeiling()
    {
        QFETCH(qint64, tranRelay);
        QFETCH(bool, bound);
        QTEST(BitrateCeiling::linkCap(3000000, tranRelay, bound), "cap");
    }

    void dirtyFraction()
    {
        // Without samples the fraction is 1.0, which is motion. The largest sample wins, and a
        // stood-in value overrides the samples.
        QCOMPARE(BitrateCeiling::dirtyFraction(std::nullopt, {}), 1.0);
        QCOMPARE(BitrateCeiling::dirtyFraction(std::nullopt, {0.01, 0.4, 0.02}), 0.4);
        QCOMPARE(BitrateCeiling::dirtyFraction(0.003, {0.5}), 0.003);
    }

    // A screen below 0.1 for 4.0 s gets the quiet ceiling; one frame of motion lifts it on the next
    // computation.
    void quietScreen()
    {
        // The default quiet time is 4 s.
        BitrateCeiling ceiling;
        // 0.5 is motion, so the stamp goes to 10 and nothing is returned.
        QCOMPARE(ceiling.quietCap(3000000, 0.5, 10), std::nullopt);
        QCOMPARE(ceiling.lucDongCuoi(), 10.0);
        // Only 3.9 s has passed, still short of the quiet time.
        QCOMPARE(ceiling.quietCap(3000000, 0.001, 13.9), std::nullopt);
        // At 14 the full 4 s has passed: 0.001 is in the eighth row, and 3000000 / 8 = 375000.
        QCOMPARE(ceiling.quietCap(3000000, 0.001, 14), std::optional<qint64>(375000));
        // The cap follows the link each call: 2000000 / 8 = 250000, which is raised to the lowest
        // rate of 300000.
        QCOMPARE(ceiling.quietCap(2000000, 0.001, 15), std::optional<qint64>(300000));
        // Exactly 0.1 is motion (the test is >=), so the quiet cap is lifted on this very call.
        QCOMPARE(ceiling.quietCap(3000000, 0.1, 15.25), std::nullopt);
        QCOMPARE(ceiling.lucDongCuoi(), 15.25);
        // Four seconds later 0.05 is the largest still fraction, which gives two thirds of
        // 3000000.
        QCOMPARE(ceiling.quietCap(3000000, 0.05, 19.25), std::optional<qint64>(2000000));
    }

    // While the screen stays still its ceiling follows the largest change since it became still, not
    // the latest: typing that now and then redraws a line does not swing it. Motion starts afresh.
    void quietCeilingOnlyRisesWhileStill_data()
    {
        // Each row's fractions are fed at times 0, 2.5, 5, 7.5, 10 and 12.5; the caps are the
        // expected results, with 0 meaning none.
        QTest::addColumn<QList<double>>("fractions");
        QTest::addColumn<QList<qint64>>("caps");
        // Motion at 0 and quiet from 5 on: the largest fraction stays 0.001, so the cap stays at
        // 375000.
        QTest::newRow("typing")
            << QList<double> {0.5, 0.001, 0.0005, 0.001, 0.0, 0.002}
            << QList<qint64> {0, 0, 375000, 375000, 375000, 375000};
        // The 0.02 at 7.5 raises the cap to a third (1000000), and the later 0.001 values never
        // lower it.
        QTest::newRow("a line redrawn now and then")
            << QList<double> {0.5, 0.001, 0.001, 0.02, 0.001, 0.001}
            << QList<qint64> {0, 0, 375000, 1000000, 1000000, 1000000};
        // The 0.05 at 2.5 falls in the wait, before the maximum is updated, so 5 still gives an
        // eighth. The 0.05 at 10 does count and gives two thirds.
        QTest::newRow("the motion's last drawing does not count")
            << QList<double> {0.5, 0.05, 0.001, 0.001, 0.05, 0.001}
            << QList<qint64> {0, 0, 375000, 375000, 2000000, 2000000};
        // The 0.3 at 7.5 resets both the stamp and the maximum. At 10 only 2.5 s has passed; at
        // 12.5 the 0.001 gives an eighth again.
        QTest::newRow("motion starts afresh")
            << QList<double> {0.5, 0.001, 0.05, 0.3, 0.001, 0.001}
            << QList<qint64> {0, 0, 2000000, 0, 0, 375000};
    }

    void quietCeilingOnlyRisesWhileStill()
    {
        QFETCH(QList<double>, fractions);
        QFETCH(QList<qint64>, caps);
        BitrateCeiling ceiling(BitrateCeilingTimes {4.0});
        for (qsizetype i = 0; i < fractions.size(); ++i)
            QCOMPARE(ceiling.quietCap(3000000, fractions[i], 2.5 * double(i)).value_or(0), caps[i]);
    }

    // The time of the last motion outlives a guest: with none seen yet, a still screen is quiet at once.
    void stillFromTheStart()
    {
        BitrateCeiling ceiling;
        // lucDongCuoi_ starts at the lowest double, so 0 minus it is far above 4 s, and the first
        // still call is quiet.
        QCOMPARE(ceiling.quietCap(3000000, 0.0, 0), std::optional<qint64>(375000));
    }

    void shortenedQuietTime()
    {
        BitrateCeiling ceiling(BitrateCeilingTimes {0.5});
        // Motion at 1 sets the stamp. 1.5 − 1 equals the 0.5 s quiet time, which is not less than
        // it, so the screen is quiet.
        ceiling.quietCap(3000000, 1.0, 1);
        QCOMPARE(ceiling.quietCap(3000000, 0.0, 1.5), std::optional<qint64>(375000));
    }

    void lowerToCap_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("tranRelay");
        QTest::addColumn<QString>("note");
        // The cap equals the relay limit, so the relay is named. The kbps figures are the rates
        // divided by 1000.
        QTest::newRow("relay limit") << qint64(3000000) << qint64(2000000) << qint64(2000000)
                                     << QString::fromUtf8("hạ tốc độ theo hạn mức máy chủ: 3000 → 2000 kbps");
        QTest::newRow("chosen quality") << qint64(4000000) << qint64(3000000) << qint64(0)
                                        << QString::fromUtf8("hạ tốc độ theo mức chất lượng đang chọn: 4000 → 3000 kbps");
        // A relay limit of 2000000 exists but the cap of 3000000 is above it, so the chosen
        // quality is named.
        QTest::newRow("chosen quality under a higher relay limit")
            << qint64(4000000) << qint64(3000000) << qint64(2000000)
            << QString::fromUtf8("hạ tốc độ theo mức chất lượng đang chọn: 4000 → 3000 kbps");
        // A rate equal to the cap is within it, so there is no change; the empty note marks that
        // expectation.
        QTest::newRow("within the cap") << qint64(2000000) << qint64(2000000) << qint64(2000000) << QString();
    }

    void lowerToCap()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, cap);
        QFETCH(qint64, tranRelay);
        QFETCH(QString, note);
        const std::optional<BitrateCeiling::RateChange> change = BitrateCeiling::lowerToCap(current, cap, tranRelay);
        // An empty expected note stands for "no change", so has_value must match whether a note
        // was expected.
        QCOMPARE(change.has_value(), !note.isEmpty());
        if (change) {
            QCOMPARE(change->linkBitsPerSecond, cap);
            QCOMPARE(change->note, note);
        }
    }

    void rateFloor_data()
    {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("floor");
        // 800000 / 4 = 200000 is lifted to the lowest rate. 12000000 / 4 = 3000000 is held to
        // highestFloor.
        QTest::newRow("low") << qint64(800000) << qint64(300000);
        QTest::newRow("high") << qint64(12000000) << qint64(1200000);
        QTest::newRow("between") << qint64(2000000) << qint64(500000);
        QTest::newRow("rounded toward zero") << qint64(2000003) << qint64(500000);
    }

    void rateFloor()
    {
        QFETCH(qint64, cap);
        QTEST(BitrateCeiling::rateFloor(cap), "floor");
    }

    void followRisingCap_data()
    {
        QTest::addColumn<qint64>("previousCap");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<std::optional<double>>("loss");
        QTest::addColumn<std::optional<double>>("queueing");
        QTest::addColumn<qint64>("risen");
        const std::optional<double> none;
        // The ratio 3000000 / 1000000 applied to 900000 gives 2700000. Loss 0 and 20 ms of
        // queueing count as clean.
        QTest::newRow("clean link") << qint64(1000000) << qint64(3000000) << qint64(900000) << std::optional(0.0)
                                    << std::optional(20.0) << qint64(2700000);
        // With both figures unknown the link still counts as clean; the test expects the same
        // rise.
        QTest::newRow("figures unknown") << qint64(1000000) << qint64(3000000) << qint64(900000) << none << none
                                         << qint64(2700000);
        QTest::newRow("never above the cap") << qint64(1000000) << qint64(3000000) << qint64(1500000) << none << none
                                             << qint64(3000000);
        // A previous cap of 0 marks the first tick, so there is no change, which shows as 0.
        QTest::newRow("first tick only records") << qint64(0) << qint64(3000000) << qint64(900000) << none << none
                                                 << qint64(0);
        QTest::newRow("cap fell") << qint64(3000000) << qint64(1000000) << qint64(900000) << none << none << qint64(0);
        // Loss of 0.02, queueing of 150 ms, and a NaN loss each block the rise.
        QTest::newRow("loss") << qint64(1000000) << qint64(3000000) << qint64(900000) << std::optional(0.02) << none
                              << qint64(0);
        QTest::newRow("queueing") << qint64(1000000) << qint64(3000000) << qint64(900000) << none << std::optional(150.0)
                                  << qint64(0);
        QTest::newRow("loss not a number") << qint64(1000000) << qint64(3000000) << qint64(900000)
                                           << std::optional(qQNaN()) << none << qint64(0);
        // The ratio would give 9000000, which min brings back to the cap. That equals the rate, so
        // there is no change.
        QTest::newRow("already at the cap") << qint64(1000000) << qint64(3000000) << qint64(3000000) << none << none
                                            << qint64(0);
    }

    void followRisingCap()
    {
        QFETCH(qint64, previousCap);
        QFETCH(qint64, cap);
        QFETCH(qint64, current);
        QFETCH(std::optional<double>, loss);
        QFETCH(std::optional<double>, queueing);
        QFETCH(qint64, risen);
        const std::optional<BitrateCeiling::RateChange> change =
            BitrateCeiling::followRisingCap(previousCap, cap, current, loss, queueing);
        QCOMPARE(change ? change->linkBitsPerSecond : 0, risen);
    }

    void followRisingCapNote()
    {
        const auto change = BitrateCeiling::followRisingCap(1000000, 3000000, 900000, 0.0, 20.0);
        QVERIFY(change);
        // The note gives the old and new cap, then the old and new rate, all in kbps.
        QCOMPARE(change->note, QString::fromUtf8("trần nới 1000 → 3000 kbps (có chuyển động) → tốc độ 900 → 2700"));
    }

    // A rise goes at most to `headroom` times what the pictures used; a cut is never touched.
    void riseWithinUse_data()
    {
        QTest::addColumn<qint64>("next");
        // The column is qint64, so a negative value stands for an unknown sentBitrate; the slot
        // maps it to nullopt.
        QTest::addColumn<qint64>("sent"); // negative: not known
        QTest::addColumn<double>("headroom");
        QTest::addColumn<qint64>("result");
        // 1900000 × 1.5 = 2850000, which is above next, so the full rise to 2160000 goes through.
        QTest::newRow("rise, rate used") << qint64(2160000) << qint64(1900000) << 1.5 << qint64(2160000);
        QTest::newRow("rise, part used") << qint64(2160000) << qint64(1400000) << 1.5 << qint64(2100000);
        // 800000 × 1.5 = 1200000 is below the current 2000000, so the rate is held at the current
        // value rather than cut.
        QTest::newRow("rise, little used: held") << qint64(2160000) << qint64(800000) << 1.5 << qint64(2000000);
        // 800000 × 3.0 = 2400000, so a larger headroom lets the full rise through.
        QTest::newRow("rise, little used, grown headroom") << qint64(2160000) << qint64(800000) << 3.0 << qint64(2160000);
        QTest::newRow("rise, use not known") << qint64(2160000) << qint64(-1) << 1.5 << qint64(2160000);
        // next is below current, so it passes through even though little was used.
        QTest::newRow("cut, little used") << qint64(1700000) << qint64(100000) << 1.5 << qint64(1700000);
        QTest::newRow("held") << qint64(2000000) << qint64(0) << 1.5 << qint64(2000000);
    }

    void riseWithinUse()
    {
        QFETCH(qint64, next);
        QFETCH(qint64, sent);
        QFETCH(double, headroom);
        // The current rate is fixed at 2000000 for every row.
        QTEST(BitrateCeiling::riseWithinUse(2000000, next, sent < 0 ? std::nullopt : std::optional(sent), headroom),
              "result");
    }

    void stepNote_data()
    {
        QTest::addColumn<qint64>("next");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("note");
        // Against 3000000, 2550000 is a 15 % step, under a fifth, so nothing is logged. 1800000 is
        // 40 %, so it is logged with the rates in kbps.
        QTest::newRow("down 15 %: quiet") << qint64(2550000) << QString::fromUtf8("mất 5% khung") << QString();
        QTest::newRow("down 40 %: logged") << qint64(1800000) << QString::fromUtf8("mất 12% khung")
                                           << QString::fromUtf8("điều tiết (khách): mất 12% khung → 1800 kbps (từ 3000)");
        QTest::newRow("exactly a fifth: quiet") << qint64(2400000) << QString::fromUtf8("xếp hàng 200 ms") << QString();
        // Without a reason nothing is logged, even for a large step.
        QTest::newRow("no reason") << qint64(1000000) << QString() << QString();
        QTest::newRow("held") << qint64(3000000) << QString() << QString();
    }

    void stepNote()
    {
        QFETCH(qint64, next);
        QFETCH(QString, why);
        QTEST(BitrateCeiling::stepNote(QString::fromUtf8("khách"), why, next, 3000000), "note");
    }

    void steeringFigures()
    {
        // Only the viewer figures' queueing of 25 ms and the 300000 bytes that the test reads back
        // as queueLimitBytes are checked.
        const LinkFigures viewer {25.0, 0.01, 4.0, std::nullopt, 300000};
        DirectPipe::Health complete;
        complete.rttMs = 48;
        complete.baseRttMs = 30;
        complete.retransmits = 3;
        DirectPipe::Health partial;
        partial.rttMs = 48;

        // Viewer figures, when present, are chosen over a complete pipe report.
        const SteeringFigures fromViewer = SteeringFigures::choose(viewer, complete, 5000);
        QCOMPARE(fromViewer.source, QString::fromUtf8("khách"));
        QCOMPARE(fromViewer.figures.queueingMs, std::optional(25.0));

        // Without viewer figures a complete pipe report is used: queueing is the rtt above the
        // base rtt (48 − 30 = 18), and 3 retransmits show as loss 0.05. The queued-bytes figure
        // stays unset.
        const SteeringFigures fromPipe = SteeringFigures::choose(std::nullopt, complete, 5000);
        QCOMPARE(fromPipe.source, QString::fromUtf8("ống thẳng"));
        QCOMPARE(fromPipe.figures.queueingMs, std::optional(18.0));
        QCOMPARE(fromPipe.figures.loss, std::optional(0.05));
        QVERIFY(!fromPipe.figures.queuedBytes);
        complete.retransmits = 2;
        // With the rtt below the base rtt and 2 retransmits, both queueing and loss come out as 0.
        complete.rttMs = 20; // below the base: no queueing
        const SteeringFigures calmPipe = SteeringFigures::choose(std::nullopt, complete, 5000);
        QCOMPARE(calmPipe.figures.queueingMs, std::optional(0.0));
        QCOMPARE(calmPipe.figures.loss, std::optional(0.0));

        // A report with only an rtt, or no report at all, falls back to the queue: the 5000 bytes
        // passed in are used, along with the viewer figures' limit of 300000.
        for (const std::optional<DirectPipe::Health>& pipe : {std::optional(partial), std::optional<DirectPipe::Health>()}) {
            const SteeringFigures fromQueue = SteeringFigures::choose(std::nullopt, pipe, 5000);
            QCOMPARE(fromQueue.source, QString::fromUtf8("hàng đợi"));
            QVERIFY(!fromQueue.figures.queueingMs && !fromQueue.figures.loss);
            QCOMPARE(fromQueue.figures.queuedBytes, std::optional<qint64>(5000));
            QCOMPARE(fromQueue.figures.queueLimitBytes, qint64(300000));
        }
    }

    void quietScreenCap_data()
    {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<qint64>("result");
        // 0.001, 0.02 and 0.05 give an eighth, a third and two thirds of 3000000. 0.5 is motion
        // and keeps the whole cap.
        QTest::newRow("still") << qint64(3000000) << 0.001 << qint64(375000);
        QTest::newRow("cursor only") << qint64(3000000) << 0.02 << qint64(1000000);
        QTest::newRow("a little") << qint64(3000000) << 0.05 << qint64(2000000);
        // 3000001 × 2 / 3 rounds down to 2000000.
        QTest::newRow("two thirds rounds down") << qint64(3000001) << 0.05 << qint64(2000000);
        QTest::newRow("moving") << qint64(3000000) << 0.5 << qint64(3000000);
        // Small results are raised to the lowest rate, including the whole cap when it is below
        // it: 200000 while moving, or with a NaN fraction, gives 300000.
        QTest::newRow("raised to the floor") << qint64(1200000) << 0.001 << qint64(300000);
        QTest::newRow("small cap raised too") << qint64(200000) << 0.02 << qint64(300000);
        QTest::newRow("small cap, moving") << qint64(200000) << 0.5 << qint64(300000);
        QTest::newRow("small cap, not a number") << qint64(200000) << qQNaN() << qint64(300000);
        // Negative or NaN fractions keep the whole cap.
        QTest::newRow("negative") << qint64(3000000) << -0.1 << qint64(3000000);
        QTest::newRow("not a number") << qint64(3000000) << qQNaN() << qint64(3000000);
        // The split arithmetic in quietScreenCap keeps the largest cap from overflowing: the
        // result is max / 3 × 2.
        QTest::newRow("largest cap") << std::numeric_limits<qint64>::max() << 0.05
                                     << qint64(std::numeric_limits<qint64>::max() / 3 * 2);
    }

    void quietScreenCap()
    {
        QFETCH(qint64, cap);
        QFETCH(double, fraction);
        QTEST(BitrateCeiling::quietScreenCap(cap, fraction), "result");
    }
};

// Runs the test class without creating a GUI application.
QTEST_GUILESS_MAIN(BitrateCeilingTest)
#include "bitrate_ceiling_test.moc"
