/*
 * Checks that RetryBackoff's waits double from the first up to the longest, and that reset returns
 * to the first. It also checks that wait() cuts the current wait by jitter times draw times the
 * wait, with the draw clamped to 0..1.
 */
#include "base/retry_backoff.h"

#include <QTest>

using namespace ryn;
using namespace std::chrono_literals;

class RetryBackoffTest : public QObject {
    Q_OBJECT

private slots:
    void doublesUpToTheLongest()
    {
        RetryBackoff backoff(2s, 30s, 0.0);
        QList<qint64> waits;
        for (int i = 0; i < 7; ++i) {
            waits << std::chrono::duration_cast<std::chrono::seconds>(backoff.next()).count();
            backoff.grow();
        }
        QCOMPARE(waits, QList<qint64>({2, 4, 8, 16, 30, 30, 30}));
        backoff.reset();
        QCOMPARE(backoff.next(), 2s);
    }

    // A wait is cut by the draw's part of its jitter share, never below (1 - jitter) of it.
    void jitterCutsTheWait_data()
    {
        QTest::addColumn<double>("jitter");
        QTest::addColumn<double>("draw");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("no jitter") << 0.0 << 0.9 << 0 << 2000;
        QTest::newRow("no cut") << 0.5 << 0.0 << 0 << 2000;
        QTest::newRow("half of the share") << 0.5 << 0.5 << 0 << 1500;
        QTest::newRow("the whole share") << 0.5 << 1.0 << 0 << 1000;
        // Two failures make the wait 8 s. A cut of 0.5 × 0.25 × 8000 = 1000 ms leaves 7000.
        QTest::newRow("after two failures") << 0.5 << 0.25 << 2 << 7000;
        // Nine failures hold the wait at 30 s, and the whole share, half of it, leaves 15000.
        QTest::newRow("at the longest") << 0.5 << 1.0 << 9 << 15000;
        // A draw of 7 is clamped to 1, so it cuts the whole share.
        QTest::newRow("a draw out of range") << 0.5 << 7.0 << 0 << 1000;
    }
    void jitterCutsTheWait()
    {
        QFETCH(double, jitter);
        QFETCH(double, draw);
        QFETCH(int, failures);
        QFETCH(int, waitMs);
        RetryBackoff backoff(2s, 30s, jitter);
        for (int i = 0; i < failures; ++i)
            backoff.grow();
        QCOMPARE(backoff.wait(draw), std::chrono::milliseconds(waitMs));
    }
};

QTEST_GUILESS_MAIN(RetryBackoffTest)
#include "retry_backoff_test.moc"
