/*
 * Checks CaptureArea against worked cases: fractions landing on pixels of a display and a window,
 * relative moves that stay inside the area, and the inputs that give nothing, namely numbers that
 * are not finite and empty areas. Each data function fills rows that its paired slot fetches and
 * compares.
 */
#include "platform/x11/capture_area.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace ryn;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Covers x from 1920 to 3199 and y from 0 to 1023.
const QRect display(1920, 0, 1280, 1024); // a second display, right of the first
const QRect window(100, 50, 400, 300);

} // namespace

class CaptureAreaTest : public QObject {
    Q_OBJECT

private slots:
    void fractionsLandOnPixelsOfTheArea_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QPoint>("expected");
        // 1920 + 0.5 × 1280 = 2560 and 0.5 × 1024 = 512.
        QTest::newRow("display centre") << display << 0.5 << 0.5 << QPoint(2560, 512);
        QTest::newRow("display top-left") << display << 0.0 << 0.0 << QPoint(1920, 0);
        // 100 + 0.25 × 400 = 200 and 50 + 0.5 × 300 = 200.
        QTest::newRow("window") << window << 0.25 << 0.5 << QPoint(200, 200);
        // Beyond the picture: the nearest edge, and 1 is the last pixel, still inside.
        QTest::newRow("outside") << window << -0.3 << 1.7 << QPoint(100, 349);
        // 1e300 is clamped to 1, giving 500, then pinned to 499; -1e300 is clamped to 0, giving
        // the top row, 50.
        QTest::newRow("far outside") << window << 1e300 << -1e300 << QPoint(499, 50);
        // 0.999 × 1024 = 1022.976 floors to 1022, while 1.0 reaches 3200 and is pinned to 3199.
        QTest::newRow("right edge") << display << 1.0 << 0.999 << QPoint(3199, 1022);
    }
    void fractionsLandOnPixelsOfTheArea()
    {
        QFETCH(QRect, area);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QPoint, expected);
        QCOMPARE(CaptureArea::pointAt(area, x, y), std::optional<QPoint>(expected));
    }

    void movesStayInsideTheArea_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<QPoint>("expected");
        // 0.01 × 400 = 4 pixels right and -0.01 × 300 = -3 pixels up.
        QTest::newRow("small move") << window << QPoint(200, 200) << 0.01 << -0.01 << QPoint(204, 197);
        // 1.5 pixels either way.
        const QRect square(0, 0, 256, 256);
        // 1.5 / 256 times 256 is exactly 1.5, which rounds to 2; -1.5 rounds to -2.
        QTest::newRow("halves round away from zero") << square << QPoint(100, 100) << 1.5 / 256 << -1.5 / 256
                                                     << QPoint(102, 98);
        QTest::newRow("to the far corner") << window << QPoint(200, 200) << 5.0 << 5.0 << QPoint(499, 349);
        // -1e308 × 400 overflows to minus infinity, which still clamps to the left edge, 100.
        QTest::newRow("huge") << window << QPoint(200, 200) << -1e308 << 1e308 << QPoint(100, 349);
        // A start outside the area is pulled in even when there is no move.
        QTest::newRow("from outside") << window << QPoint(0, 0) << 0.0 << 0.0 << QPoint(100, 50);
    }
    void movesStayInsideTheArea()
    {
        QFETCH(QRect, area);
        QFETCH(QPoint, from);
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(QPoint, expected);
        QCOMPARE(CaptureArea::movedBy(area, from, dx, dy), std::optional<QPoint>(expected));
    }

    void notFiniteNumbersGiveNothing_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("nan x") << std::nan("") << 0.5;
        QTest::newRow("nan y") << 0.5 << std::nan("");
        QTest::newRow("infinity") << infinity << 0.5;
        QTest::newRow("minus infinity") << 0.5 << -infinity;
    }
    void notFiniteNumbersGiveNothing()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QVERIFY(!CaptureArea::pointAt(window, x, y));
        QVERIFY(!CaptureArea::movedBy(window, QPoint(200, 200), x, y));
    }

    void anEmptyAreaGivesNothing()
    {
        QVERIFY(!CaptureArea::pointAt(QRect(), 0.5, 0.5));
        // A width of 0 makes the area empty even though its height is not.
        QVERIFY(!CaptureArea::movedBy(QRect(10, 10, 0, 5), QPoint(10, 10), 0.1, 0.1));
    }
};

QTEST_APPLESS_MAIN(CaptureAreaTest)
#include "capture_area_test.moc"
