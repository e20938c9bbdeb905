#include "host/server/adaptation/queue_mark.h"

#include <QTest>

#include <cmath>

using namespace ryn;

class QueueMarkTest : public QObject {
    Q_OBJECT

private slots:
    // A queue that stands, with a delivered rate, cuts to the margin below it, less what drains the
    // queue in two seconds, never below half of it. A queue within the clear band, one that stood
    // only in the slow median, or one whose delivered rate is unknown marks nothing.
    void cutToWhatArrived_data()
    {
        QTest::addColumn<std::optional<double>>("standingMs");
        QTest::addColumn<std::optional<qint64>>("delivered");
        QTest::addColumn<std::optional<qint64>>("cut");
        QTest::newRow("short queue") << std::optional(60.0) << std::optional<qint64>(2000000)
                                     << std::optional<qint64>(1540000);
        QTest::newRow("long queue") << std::optional(400.0) << std::optional<qint64>(2000000)
                                    << std::optional<qint64>(1200000);
        QTest::newRow("very long queue") << std::optional(1500.0) << std::optional<qint64>(2000000)
                                         << std::optional<qint64>(1000000);
        QTest::newRow("within the band") << std::optional(40.0) << std::optional<qint64>(2000000)
                                         << std::optional<qint64>();
        QTest::newRow("no standing queue") << std::optional<double>() << std::optional<qint64>(2000000)
                                           << std::optional<qint64>();
        QTest::newRow("delivered unknown") << std::optional(400.0) << std::optional<qint64>()
                                           << std::optional<qint64>();
    }
    void cutToWhatArrived()
    {
        QFETCH(std::optional<double>, standingMs);
        QFETCH(std::optional<qint64>, delivered);
        QFETCH(std::optional<qint64>, cut);
        QueueMark mark;
        const auto made = mark.note(10, standingMs, 40, delivered);
        QCOMPARE(made ? std::optional(made->linkBitsPerSecond) : std::nullopt, cut);
        QCOMPARE(mark.allowance(10), cut ? std::optional<qint64>(1600000) : std::nullopt);
        if (made)
            QCOMPARE(made->why, QStringLiteral("xếp hàng %1 ms, đường chở 2000 kbps").arg(qint64(*standingMs)));
    }

    // Rises stop at the margin below the mark for the hold; then the allowance grows by a quarter
    // every growth period. The hold counts from the queue's end.
    void allowanceGrowsAfterTheHold()
    {
        QueueMark mark;
        QVERIFY(mark.note(10, 100.0, 40, 2000000));
        QVERIFY(mark.note(12, 100.0, 40, 2000000));
        QVERIFY(!mark.note(12.5, 10.0, 40, 2000000));
        QCOMPARE(mark.allowance(12.5), std::optional<qint64>(1600000));
        QCOMPARE(mark.allowance(42), std::optional<qint64>(1600000));
        QCOMPARE(mark.allowance(52), std::optional<qint64>(2000000));
        QCOMPARE(mark.allowance(62), std::optional<qint64>(2500000));
    }

    // A queue that the allowance's growth finds doubles the hold, up to the longest; one that comes
    // during the hold (the path narrowed) does not. A long time without a queue brings the hold
    // back (after twice the longest); a new guest starts with no mark.
    void probingBacksOff()
    {
        QueueMark mark;
        double now = 0;
        const auto queueAt = [&](double at) {
            now = at;
            mark.note(now, 100.0, 40, 2000000);
            mark.note(now + 0.25, 0.0, 40, 2000000);
        };
        queueAt(0);
        QCOMPARE(mark.holdSeconds(), 30.0);
        queueAt(10);
        QCOMPARE(mark.holdSeconds(), 30.0);
        queueAt(45);
        QCOMPARE(mark.holdSeconds(), 60.0);
        for (double at : {110.0, 240.0, 410.0})
            queueAt(at);
        QCOMPARE(mark.holdSeconds(), 160.0);
        mark.note(700, 0.0, 40, 2000000);
        QCOMPARE(mark.holdSeconds(), 160.0);
        mark.note(800, 0.0, 40, 2000000);
        QCOMPARE(mark.holdSeconds(), 30.0);
        mark.restart();
        QCOMPARE(mark.allowance(800), std::nullopt);
    }

    // A mark whose allowance is below the floor is forgotten; one at or above it holds on.
    void forgottenBelowTheFloor()
    {
        QueueMark mark;
        mark.note(10, 100.0, 40, 1000000);
        mark.forgetBelow(11, 800000);
        QCOMPARE(mark.allowance(11), std::optional<qint64>(800000));
        mark.forgetBelow(11, 1200000);
        QCOMPARE(mark.allowance(11), std::nullopt);
    }

    // However long it grows, the allowance stays a number.
    void allowanceStaysFinite()
    {
        QueueMark mark;
        mark.note(0, 100.0, 40, 2000000);
        QCOMPARE(mark.allowance(1e9), std::optional(QueueMark::largestAllowance));
    }
};

QTEST_GUILESS_MAIN(QueueMarkTest)
#include "queue_mark_test.moc"
