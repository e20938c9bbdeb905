/*
 * Table-driven check of BoDemJitter::delay over each mode, both sides of the automatic thresholds
 * and both caps. For every mode it also checks zero, negative, infinite and NaN jitter, all of
 * which must give 0.
 */
#include "viewer/client/bo_dem_jitter.h"

#include <QTest>

#include <limits>

namespace BoDemJitter = ryn::BoDemJitter;
using BoDemJitter::CheDo;

// Lets the enum travel in a QTest data column.
Q_DECLARE_METATYPE(CheDo)

class BoDemJitterTest : public QObject {
    Q_OBJECT

private slots:
    void delay_data()
    {
        QTest::addColumn<CheDo>("mode");
        QTest::addColumn<bool>("buffering");
        QTest::addColumn<double>("jitterMs");
        QTest::addColumn<double>("seconds");
        QTest::newRow("automatic, at 15 ms") << CheDo::tuDong << false << 15.0 << 0.0;
        // 15.1 ms is past the start threshold: 15.1 × 1.25 = 18.875 ms, or 0.018875 s.
        QTest::newRow("automatic, above 15 ms") << CheDo::tuDong << false << 15.1 << 0.018875;
        QTest::newRow("automatic, buffering at 10 ms") << CheDo::tuDong << true << 10.0 << 0.0125;
        QTest::newRow("automatic, buffering below 10 ms") << CheDo::tuDong << true << 9.99 << 0.0;
        QTest::newRow("automatic, not buffering at 12 ms") << CheDo::tuDong << false << 12.0 << 0.0;
        // 80 × 1.25 = 100 ms, cut to the 50 ms cap.
        QTest::newRow("automatic, capped") << CheDo::tuDong << false << 80.0 << 0.05;
        QTest::newRow("smooth") << CheDo::muot << false << 30.0 << 0.06;
        QTest::newRow("smooth, buffering") << CheDo::muot << true << 30.0 << 0.06;
        // 100 × 2 = 200 ms, cut to the 120 ms cap.
        QTest::newRow("smooth, capped") << CheDo::muot << true << 100.0 << 0.12;
        QTest::newRow("snappy") << CheDo::nhay << false << 500.0 << 0.0;
        QTest::newRow("snappy, buffering") << CheDo::nhay << true << 500.0 << 0.0;
        const double infinity = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Row names are built from rawValue, so each generated row carries its mode in a distinct
        // name.
        for (CheDo mode : BoDemJitter::allCheDo) {
            const QByteArray name = BoDemJitter::rawValue(mode).toUtf8();
            QTest::addRow("%s, no jitter", name.constData()) << mode << true << 0.0 << 0.0;
            QTest::addRow("%s, negative", name.constData()) << mode << true << -3.0 << 0.0;
            QTest::addRow("%s, infinite", name.constData()) << mode << true << infinity << 0.0;
            QTest::addRow("%s, not a number", name.constData()) << mode << true << nan << 0.0;
        }
    }

    void delay()
    {
        QFETCH(CheDo, mode);
        QFETCH(bool, buffering);
        QFETCH(double, jitterMs);
        QFETCH(double, seconds);
        const double got = BoDemJitter::delay(mode, buffering, jitterMs);
        // On failure the value is printed with 17 significant digits, enough to show a double
        // exactly, so a near miss is visible.
        QVERIFY2(qAbs(got - seconds) < 1e-12, qPrintable(QString::number(got, 'g', 17)));
    }
};

QTEST_APPLESS_MAIN(BoDemJitterTest)
#include "bo_dem_jitter_test.moc"
