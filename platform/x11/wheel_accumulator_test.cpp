/*
 * Drives WheelAccumulator through whole and fractional amounts, a direction change, refused
 * non-finite input and reset. It checks the clicks after each call and whether the leftover
 * fraction from earlier calls carries over into later ones.
 */
#include "platform/x11/wheel_accumulator.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace ryn;

class WheelAccumulatorTest : public QObject {
    Q_OBJECT

    static std::pair<int, int> clicks(WheelAccumulator& wheel, double dx, double dy)
    {
        const auto got = wheel.add(dx, dy);
        // When add refuses its input, the -999 pair cannot be mistaken for any real click count,
        // because clamping keeps counts within ±100.
        return got ? std::pair(got->horizontal, got->vertical) : std::pair(-999, -999);
    }

private slots:
    void wholeNotchesAreThatManyClicks_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<int>("horizontal");
        QTest::addColumn<int>("vertical");
        QTest::newRow("one up") << 0.0 << 1.0 << 0 << 1;
        QTest::newRow("three down") << 0.0 << -3.0 << 0 << -3;
        QTest::newRow("two left, one up") << 2.0 << 1.0 << 2 << 1;
        QTest::newRow("nothing") << 0.0 << 0.0 << 0 << 0;
        // Both amounts are clamped to maxNotches before they are summed, so a turn of 1e30 gives
        // 100 clicks, not an overflowing int.
        QTest::newRow("a huge turn is cut") << -1e30 << 1e300 << -100 << 100;
    }
    void wholeNotchesAreThatManyClicks()
    {
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(int, horizontal);
        QFETCH(int, vertical);
        WheelAccumulator wheel;
        QCOMPARE(clicks(wheel, dx, dy), std::pair(horizontal, vertical));
    }

    void fractionsAddUpToClicks()
    {
        WheelAccumulator wheel;
        int vertical = 0;
        // Twenty-five steps of 0.1 make 2.5 notches, which is two clicks with 0.5 left in the
        // vertical remainder.
        for (int i = 0; i < 25; ++i)
            vertical += clicks(wheel, 0, 0.1).second;
        QCOMPARE(vertical, 2);
        // The half notch left over completes with the next half.
        QCOMPARE(clicks(wheel, 0, 0.5), std::pair(0, 1));
        QCOMPARE(clicks(wheel, 0.7, -0.4), std::pair(0, 0));
        // Horizontally, 0.7 + 0.3 reaches one click. Vertically, the remainder was 0 after the
        // earlier half completed, so -0.4 and then -0.6 reach one click down.
        QCOMPARE(clicks(wheel, 0.3, -0.6), std::pair(1, -1));
    }

    void turningBackDropsTheFraction()
    {
        WheelAccumulator wheel;
        QCOMPARE(clicks(wheel, 0, 0.9), std::pair(0, 0));
        // The remainder 0.9 and the amount -0.5 have opposite signs, so take clears the remainder
        // first and keeps only -0.5, which is no click yet.
        QCOMPARE(clicks(wheel, 0, -0.5), std::pair(0, 0));
        QCOMPARE(clicks(wheel, 0, -0.5), std::pair(0, -1));
    }

    void notFiniteAmountsAreRefusedAndChangeNothing_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::newRow("nan") << 0.0 << std::nan("");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 0.5;
        QTest::newRow("minus infinity") << 0.0 << -std::numeric_limits<double>::infinity();
    }
    void notFiniteAmountsAreRefusedAndChangeNothing()
    {
        QFETCH(double, dx);
        QFETCH(double, dy);
        WheelAccumulator wheel;
        QCOMPARE(clicks(wheel, 0.5, 0.5), std::pair(0, 0));
        QVERIFY(!wheel.add(dx, dy));
        // The halves from before the refused call are still there and complete to one click per
        // axis, so the refused call left both remainders untouched.
        QCOMPARE(clicks(wheel, 0.5, 0.5), std::pair(1, 1));
    }

    void resetForgetsTheFractions()
    {
        WheelAccumulator wheel;
        QCOMPARE(clicks(wheel, 0.6, 0.6), std::pair(0, 0));
        wheel.reset();
        QCOMPARE(clicks(wheel, 0.6, 0.6), std::pair(0, 0));
    }
};

QTEST_APPLESS_MAIN(WheelAccumulatorTest)
#include "wheel_accumulator_test.moc"
