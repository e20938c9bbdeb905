/*
 * Table-driven QTest cases for BitrateRules. Each _data slot lists inputs with the expected
 * result, and its paired slot feeds every row through the function under test. The step rows cover
 * the loss, delay and local-queue branches, the floor and cap clamp, the jitter-widened clear
 * band, and holds that return the rate unchanged with empty text. The cleanLink rows pin the
 * strict thresholds, and the clearBand rows pin the band's clamp.
 */
#include "host/server/adaptation/bitrate_rules.h"
#include "host/server/adaptation/link_figures.h"

#include <QTest>

using namespace ryn;

namespace {

// Fills LinkFigures positionally as queueing, loss, jitter, queued bytes, limit. There are no
// queued bytes, so when the delay is missing the step holds rather than reading the local queue.
LinkFigures viewerFigures(std::optional<double> queueingMs, std::optional<double> loss, double jitterMs = 0)
{
    return LinkFigures {queueingMs, loss, jitterMs, std::nullopt, BitrateRules::queueLimitBytes};
}

// No delay or loss is given, so the step goes straight to the local-queue branch.
LinkFigures queueFigures(qint64 queuedBytes)
{
    return LinkFigures {std::nullopt, std::nullopt, 0, queuedBytes, BitrateRules::queueLimitBytes};
}

} // namespace

// QTest columns of these types need them registered as metatypes.
Q_DECLARE_METATYPE(LinkFigures)
Q_DECLARE_METATYPE(std::optional<double>)

class BitrateRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Loss or a long queue cuts the rate (by 15 %, or 40 % when severe), a clear path raises it by
    // 8 %, anything between holds it; a changed rate stays within floor and cap.
    void step_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("floor");
        QTest::addColumn<LinkFigures>("figures");
        QTest::addColumn<qint64>("next");
        QTest::addColumn<QString>("why");

        // 0.12 reaches severeLoss, so 3,000,000 × 0.6 = 1,800,000; the text prints the loss as a
        // whole percent.
        QTest::newRow("severe loss") << qint64(3000000) << qint64(5000000) << qint64(750000) << viewerFigures(10, 0.12)
                           << qint64(1800000) << QString::fromUtf8("mất 12% khung");
        // 0.05 is an ordinary cut: 3,000,000 × 0.85 = 2,550,000.
        QTest::newRow("loss") << qint64(3000000) << qint64(5000000) << qint64(750000) << viewerFigures(10, 0.05)
                    << qint64(2550000) << QString::fromUtf8("mất 5% khung");
        // 1,000,000 × 0.6 = 600,000 is lifted to the 750,000 floor.
        QTest::newRow("loss down to the floor") << qint64(1000000) << qint64(5000000) << qint64(750000)
                                      << viewerFigures(std::nullopt, 0.5) << qint64(750000)
                                      << QString::fromUtf8("mất 50% khung");
        // The floor of 750,000 lies above the cap of 500,000, and the cap decides.
        QTest::newRow("floor above cap: cap wins") << qint64(1000000) << qint64(500000) << qint64(750000)
                                         << viewerFigures(std::nullopt, 0.5) << qint64(500000)
                                         << QString::fromUtf8("mất 50% khung");
        // Jitter 10 gives a 40 ms band, so 20 ms rises to 3,240,000, which is cut back to the
        // 3,000,000 cap.
        QTest::newRow("clear path, cut to the cap") << qint64(3000000) << qint64(3000000) << qint64(750000)
                                          << viewerFigures(20, 0.0, 10) << qint64(3000000)
                                          << QString::fromUtf8("đường rảnh (20 ms)");
        // Loss 0.01 is below the cut, and 20.7 ms is within the band, so 2,000,000 × 1.08 =
        // 2,160,000; the text shows the delay's whole part, 20.
        QTest::newRow("clear path") << qint64(2000000) << qint64(3000000) << qint64(750000) << viewerFigures(20.7, 0.01, 10)
                          << qint64(2160000) << QString::fromUtf8("đường rảnh (20 ms)");
        // 50 ms lies between the 40 ms band and 150 ms, so the rate holds with empty text.
        QTest::newRow("between: held") << qint64(3000000) << qint64(3000000) << qint64(750000) << viewerFigures(50, 0.0, 10)
                             << qint64(3000000) << QString();
        // Jitter 40 widens the band to 60 ms, so 50 ms now rises.
        QTest::newRow("jitter widens the clear band") << qint64(2000000) << qint64(3000000) << qint64(750000)
                                            << viewerFigures(50, 0.0, 40) << qint64(2160000)
                                            << QString::fromUtf8("đường rảnh (50 ms)");
        // 1e300 × 1.5 is still finite and clamps to 90, so 95 ms holds.
        QTest::newRow("jitter band at most 90 ms") << qint64(2000000) << qint64(3000000) << qint64(750000)
                                         << viewerFigures(95, 0.0, 1e300) << qint64(2000000) << QString();
        // Infinite jitter falls back to the 40 ms band, so 45 ms holds.
        QTest::newRow("infinite jitter: 40 ms band") << qint64(2000000) << qint64(3000000) << qint64(750000)
                                           << viewerFigures(45, 0.0, qInf()) << qint64(2000000) << QString();
        // The floor binds only a changed rate; a held 100,000 is returned below the 750,000 floor.
        QTest::newRow("held below the floor stays") << qint64(100000) << qint64(3000000) << qint64(750000)
                                          << viewerFigures(50, 0.0) << qint64(100000) << QString();
        // 180.9 ms is past 150 but short of 400: 3,000,000 × 0.85 = 2,550,000, and the text shows
        // 180.
        QTest::newRow("queueing") << qint64(3000000) << qint64(3000000) << qint64(750000) << viewerFigures(180.9, 0.0)
                        << qint64(2550000) << QString::fromUtf8("xếp hàng 180 ms");
        // Exactly 400 ms counts as severe: 3,000,000 × 0.6.
        QTest::newRow("long queueing") << qint64(3000000) << qint64(3000000) << qint64(750000) << viewerFigures(400, 0.0)
                             << qint64(1800000) << QString::fromUtf8("xếp hàng 400 ms");
        // A NaN delay counts as missing, and with no queued bytes the rate holds.
        QTest::newRow("queueing not a number: held") << qint64(3000000) << qint64(3000000) << qint64(750000)
                                           << viewerFigures(qQNaN(), 0.0) << qint64(3000000) << QString();
        QTest::newRow("no figures at all") << qint64(3000000) << qint64(3000000) << qint64(750000)
                                 << viewerFigures(std::nullopt, std::nullopt) << qint64(3000000) << QString();
        // 500,000 is above the 300,000 limit, so the rate is cut; 500,000 / 1024 prints as 488 KB
        // by integer division.
        QTest::newRow("local queue full") << qint64(3000000) << qint64(3000000) << qint64(750000) << queueFigures(500000)
                                << qint64(2550000) << QString::fromUtf8("hàng đợi 488 KB");
        // 39,999 is one byte under emptyQueueBytes, so 2,000,000 rises to 2,160,000.
        QTest::newRow("local queue empty") << qint64(2000000) << qint64(3000000) << qint64(750000) << queueFigures(39999)
                                 << qint64(2160000) << QString::fromUtf8("hàng đợi trống");
        // Exactly at the limit is neither above it nor under 40,000, so the rate holds.
        QTest::newRow("local queue between") << qint64(2000000) << qint64(3000000) << qint64(750000) << queueFigures(300000)
                                   << qint64(2000000) << QString();
    }

    void step()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, cap);
        QFETCH(qint64, floor);
        QFETCH(LinkFigures, figures);
        const auto [next, why] = BitrateRules::step(current, cap, floor, figures);
        QTEST(next, "next");
        QTEST(why, "why");
    }

    // The clear band and the clean link, as the verdict and the ceiling's rise read them.
    void cleanLink_data()
    {
        QTest::addColumn<std::optional<double>>("loss");
        QTest::addColumn<std::optional<double>>("queueingMs");
        QTest::addColumn<bool>("clean");
        QTest::newRow("nothing known") << std::optional<double>() << std::optional<double>() << true;
        // Both figures sit just under their thresholds, so the link stays clean.
        QTest::newRow("loss just below") << std::optional(0.0199) << std::optional(149.9) << true;
        // The loss threshold itself is not clean, since the test is strictly below.
        QTest::newRow("loss that cuts") << std::optional(0.02) << std::optional<double>() << false;
        QTest::newRow("queue that cuts") << std::optional<double>() << std::optional(150.0) << false;
    }

    void cleanLink()
    {
        QFETCH(std::optional<double>, loss);
        QFETCH(std::optional<double>, queueingMs);
        QTEST(BitrateRules::cleanLink(loss, queueingMs), "clean");
    }

    void clearBand_data()
    {
        QTest::addColumn<double>("jitterMs");
        QTest::addColumn<double>("bandMs");
        QTest::newRow("no jitter") << 0.0 << 40.0;
        // 10 × 1.5 = 15 is raised to the 40 ms least.
        QTest::newRow("little jitter") << 10.0 << 40.0;
        QTest::newRow("half again") << 40.0 << 60.0;
        // 200 × 1.5 = 300 is clamped to 90.
        QTest::newRow("at most") << 200.0 << 90.0;
        QTest::newRow("not a number") << qQNaN() << 40.0;
    }

    void clearBand()
    {
        QFETCH(double, jitterMs);
        QTEST(BitrateRules::clearBandMs(jitterMs), "bandMs");
    }
};

QTEST_GUILESS_MAIN(BitrateRulesTest)
#include "bitrate_rules_test.moc"
