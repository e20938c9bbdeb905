#include "host/server/adaptation/local_queue.h"

#include <QTest>

using namespace ryn;

class LocalQueueTest : public QObject {
    Q_OBJECT

private slots:
    // Readings four times a second of the bytes waiting and of those carried so far; the queue
    // stands once it was never empty for half a second, at the rate carried meanwhile.
    void standsOnceNeverEmptyForHalfASecond_data()
    {
        QTest::addColumn<QList<qint64>>("waiting");
        QTest::addColumn<QList<qint64>>("carried");
        QTest::addColumn<std::optional<qint64>>("delivered");
        QTest::addColumn<double>("queueingMs");
        // 250 kB/s carried while 100 kB wait: 2 Mbit/s, a queue of 400 ms.
        QTest::newRow("standing") << QList<qint64> {50000, 60000, 100000} << QList<qint64> {0, 62500, 125000}
                                  << std::optional<qint64>(2000000) << 400.0;
        QTest::newRow("a quarter second only") << QList<qint64> {0, 60000, 100000} << QList<qint64> {0, 62500, 125000}
                                               << std::optional<qint64>() << 0.0;
        QTest::newRow("emptied between") << QList<qint64> {50000, 1000, 100000} << QList<qint64> {0, 62500, 125000}
                                         << std::optional<qint64>() << 0.0;
        QTest::newRow("nothing carried") << QList<qint64> {50000, 60000, 100000} << QList<qint64> {7, 7, 7}
                                         << std::optional<qint64>() << 0.0;
        QTest::newRow("count reset") << QList<qint64> {50000, 60000, 100000} << QList<qint64> {900000, 0, 62500}
                                     << std::optional<qint64>() << 0.0;
    }
    void standsOnceNeverEmptyForHalfASecond()
    {
        QFETCH(QList<qint64>, waiting);
        QFETCH(QList<qint64>, carried);
        QFETCH(std::optional<qint64>, delivered);
        QFETCH(double, queueingMs);
        LocalQueue queue;
        std::optional<LocalQueue::Standing> standing;
        for (qsizetype i = 0; i < waiting.size(); ++i)
            standing = queue.note(10 + 0.25 * double(i), waiting[i], carried[i]);
        QCOMPARE(standing ? std::optional(standing->deliveredBitsPerSecond) : std::nullopt, delivered);
        if (standing)
            QCOMPARE(standing->queueingMs, queueingMs);
    }

    // The queue's rate is what was carried over the newest half second, not since it began; the
    // rate over seconds is told apart. A new guest starts afresh.
    void theQueuesRateIsTheNewestHalfSeconds()
    {
        LocalQueue queue;
        QVERIFY(!queue.note(0, 50000, 0));
        QVERIFY(!queue.note(0.25, 50000, 250000));
        QVERIFY(queue.note(0.5, 50000, 500000));
        QVERIFY(queue.note(0.75, 50000, 562500));
        const auto standing = queue.note(1.0, 50000, 625000);
        QVERIFY(standing);
        QCOMPARE(standing->deliveredBitsPerSecond, qint64(2000000));
        QCOMPARE(queue.carriedBitsPerSecond(), std::optional<qint64>(5000000));
        queue.restart();
        QVERIFY(!queue.note(1.25, 50000, 687500));
        QCOMPARE(queue.carriedBitsPerSecond(), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(LocalQueueTest)
#include "local_queue_test.moc"
