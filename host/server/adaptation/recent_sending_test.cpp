#include "host/server/adaptation/recent_sending.h"

#include <QTest>

#include <cmath>

using namespace ryn;

class RecentSendingTest : public QObject {
    Q_OBJECT

private slots:
    // The rate over the last 4 s, from the reading at their start.
    void overTheWindow()
    {
        RecentSending rate;
        QCOMPARE(rate.bitsPerSecond(), std::nullopt);
        rate.note(10, 1000, false);
        QCOMPARE(rate.bitsPerSecond(), std::nullopt);
        rate.note(10.25, 26000, false);
        QCOMPARE(rate.bitsPerSecond(), std::optional<qint64>(800000));
        // 250 kB a second for 4 s.
        qint64 bytes = 26000;
        for (int tick = 1; tick <= 16; ++tick)
            rate.note(10.25 + tick * 0.25, bytes += 62500, false);
        QCOMPARE(rate.bitsPerSecond(), std::optional<qint64>(2000000));
        // Then nothing for a second: three of the window's four seconds carried 250 kB each.
        for (int tick = 1; tick <= 4; ++tick)
            rate.note(14.25 + tick * 0.25, bytes, false);
        QCOMPARE(rate.bitsPerSecond(), std::optional<qint64>(1500000));
    }

    // Half again what is used right after a queue was seen; a quarter more every 4 s without.
    void headroom()
    {
        RecentSending sending(4.0, 4.0);
        QCOMPARE(sending.headroom(), 1.5);
        sending.note(0, 0, false);
        sending.note(4, 0, false);
        QCOMPARE(sending.headroom(), 1.875);
        sending.note(6, 0, false);
        QVERIFY(qFuzzyCompare(sending.headroom(), 1.5 * std::pow(1.25, 1.5)));
        sending.note(6.25, 0, true);
        QCOMPARE(sending.headroom(), 1.5);
        for (double now = 6.5; now < 1000; now += 0.25)
            sending.note(now, 0, false);
        QVERIFY(std::isfinite(sending.headroom()) && sending.headroom() > 1e5);
        sending.restart();
        QCOMPARE(sending.headroom(), 1.5);
    }

    // Readings at one moment tell no rate; a new guest starts with none.
    void noRateWithoutTime()
    {
        RecentSending rate;
        rate.note(3, 0, false);
        rate.note(3, 5000, false);
        QCOMPARE(rate.bitsPerSecond(), std::nullopt);
        rate.note(4, 130000, false);
        QVERIFY(rate.bitsPerSecond().has_value());
        rate.restart();
        QCOMPARE(rate.bitsPerSecond(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(RecentSendingTest)
#include "recent_sending_test.moc"
