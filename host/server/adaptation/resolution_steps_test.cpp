#include "host/server/adaptation/resolution_steps.h"

#include <QTest>

#include <limits>

using namespace ryn;

namespace {

// The steps with the time of the last change, kept as the server keeps it.
struct Stepper {
    ResolutionSteps steps;
    double lanDoiBacPhanGiai = std::numeric_limits<double>::lowest();

    std::optional<ResolutionSteps::WidthChange> step(qint64 linkBitsPerSecond, qint64 running, double now, qint64 widest = 1920)
    {
        const auto change = steps.stepResolution(linkBitsPerSecond, widest, running, lanDoiBacPhanGiai, now);
        if (change)
            lanDoiBacPhanGiai = now;
        return change;
    }
};

// The width a step moves to, or 0 for none.
qint64 widthAt(Stepper& stepper, qint64 linkBitsPerSecond, qint64 running, double now, qint64 widest = 1920)
{
    const auto change = stepper.step(linkBitsPerSecond, running, now, widest);
    return change ? change->width : 0;
}

} // namespace

class ResolutionStepsTest : public QObject {
    Q_OBJECT

private slots:
    // A falling rate narrows the capture only after 2.5 s of sustained need and 6 s after the
    // previous step.
    void stepDownWaitsForNeedAndSpacing()
    {
        Stepper steps;
        QCOMPARE(widthAt(steps, 3500000, 1280, 100), qint64(1920));
        QCOMPARE(steps.lanDoiBacPhanGiai, 100.0);

        QCOMPARE(widthAt(steps, 2000000, 1920, 101), qint64(0));
        QCOMPARE(steps.steps.thayCanHaTu(), std::optional(101.0));
        QCOMPARE(widthAt(steps, 2000000, 1920, 103.4), qint64(0));
        QCOMPARE(widthAt(steps, 2000000, 1920, 103.5), qint64(0)); // sustained, but only 3.5 s after the last step
        QCOMPARE(widthAt(steps, 2000000, 1920, 105.9), qint64(0));

        const auto change = steps.step(2000000, 1920, 106);
        QVERIFY(change);
        QCOMPARE(change->width, qint64(1280));
        QCOMPARE(change->note, QString::fromUtf8("phân giải: 1920 → 1280 px (tốc độ 2000 kbps)"));
        QCOMPARE(steps.steps.thayCanHaTu(), std::nullopt);
    }

    // The need must last without a break: a tick that wants the running width starts it anew.
    void interruptedNeedStartsAgain()
    {
        Stepper steps;
        QCOMPARE(widthAt(steps, 2000000, 1920, 10), qint64(0));
        QCOMPARE(widthAt(steps, 3000000, 1920, 11), qint64(0));
        QCOMPARE(steps.steps.thayCanHaTu(), std::nullopt);
        QCOMPARE(widthAt(steps, 2000000, 1920, 12), qint64(0));
        QCOMPARE(widthAt(steps, 2000000, 1920, 14), qint64(0));
        QCOMPARE(widthAt(steps, 2000000, 1920, 14.5), qint64(1280));
    }

    // Widening needs 30 % headroom over the row's rate and 20 s since the previous step.
    void stepUpNeedsHeadroomAndSpacing()
    {
        Stepper steps;
        QCOMPARE(widthAt(steps, 2000000, 1920, 0), qint64(0));
        QCOMPARE(widthAt(steps, 2000000, 1920, 2.5), qint64(1280));
        QCOMPARE(widthAt(steps, 3000000, 1280, 10), qint64(0)); // below 2500000 × 1.3
        QCOMPARE(widthAt(steps, 3250000, 1280, 22.4), qint64(0));
        QCOMPARE(widthAt(steps, 3250000, 1280, 22.5), qint64(1920));
    }

    // A new link profile lifts the spacing, never the need for a narrower width to last.
    void releasedSpacing()
    {
        Stepper steps;
        QCOMPARE(widthAt(steps, 3500000, 1280, 50), qint64(1920));
        steps.lanDoiBacPhanGiai = std::numeric_limits<double>::lowest();
        QCOMPARE(widthAt(steps, 1000000, 1920, 51), qint64(0));
        QCOMPARE(widthAt(steps, 1000000, 1920, 53.5), qint64(1024));
    }

    // A widening followed by a narrowing before the up-spacing has passed again failed: the next
    // waits twice as long, up to 160 s; a narrowing long after a widening shows it held, and the
    // spacing is back to 20 s. A new guest starts from 20 s.
    void failedWideningsWaitLonger()
    {
        Stepper steps;
        double now = 0;
        // Up at once (no step before), down 8.5 s later: the link could not keep it.
        const auto swing = [&](double after) {
            now += after;
            const qint64 up = widthAt(steps, 3500000, 1280, now);
            const qint64 needStarts = widthAt(steps, 2000000, 1920, now + 6);
            return up == 1920 && needStarts == 0 && widthAt(steps, 2000000, 1920, now + 8.5) == 1280;
        };
        QVERIFY(swing(100));
        QCOMPARE(steps.steps.stepUpSpacing(), 40.0);
        now += 8.5;
        QCOMPARE(widthAt(steps, 3500000, 1280, now + 39.9), qint64(0));
        QVERIFY(swing(40));
        QCOMPARE(steps.steps.stepUpSpacing(), 80.0);
        QVERIFY(swing(88.5));
        QVERIFY(swing(168.5));
        QVERIFY(swing(168.5));
        QCOMPARE(steps.steps.stepUpSpacing(), 160.0);

        // A widening that holds.
        now += 8.5 + 160;
        QCOMPARE(widthAt(steps, 3500000, 1280, now), qint64(1920));
        QCOMPARE(widthAt(steps, 2000000, 1920, now + 300), qint64(0));
        QCOMPARE(widthAt(steps, 2000000, 1920, now + 302.5), qint64(1280));
        QCOMPARE(steps.steps.stepUpSpacing(), 20.0);

        QVERIFY(swing(302.5 + 20));
        steps.steps.restart();
        QCOMPARE(steps.steps.stepUpSpacing(), 20.0);
    }

    void nothingWithoutRunningCapture()
    {
        Stepper steps;
        QCOMPARE(widthAt(steps, 9000000, 0, 100), qint64(0));
        QCOMPARE(widthAt(steps, 100000, -1, 100), qint64(0));
        QCOMPARE(steps.steps.thayCanHaTu(), std::nullopt);
    }

    // Never wider than the ceiling a link profile set.
    void ceiling()
    {
        Stepper steps;
        QCOMPARE(widthAt(steps, 9000000, 1280, 10, 2560), qint64(2560));
        QCOMPARE(widthAt(steps, 9000000, 1024, 40, 1280), qint64(1280));
    }

    void shortenedTimes()
    {
        Stepper steps {ResolutionSteps(ResolutionStepTimes {0.1, 1.0, 0.5})};
        QCOMPARE(widthAt(steps, 2000000, 1920, 0), qint64(0));
        QCOMPARE(widthAt(steps, 2000000, 1920, 0.1), qint64(1280));
        QCOMPARE(widthAt(steps, 3500000, 1280, 0.9), qint64(0));
        QCOMPARE(widthAt(steps, 3500000, 1280, 1.2), qint64(1920));
    }

    void widthForBitrate_data()
    {
        QTest::addColumn<qint64>("linkBitsPerSecond");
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
        QFETCH(qint64, linkBitsPerSecond);
        QFETCH(qint64, maxWidth);
        QFETCH(qint64, currentWidth);
        QTEST(ResolutionSteps::widthForBitrate(linkBitsPerSecond, maxWidth, currentWidth), "width");
    }
};

QTEST_GUILESS_MAIN(ResolutionStepsTest)
#include "resolution_steps_test.moc"
