#include "protocol/udp/pacer.h"

#include "protocol/udp/datagram_pipe.h"

#include <QTest>

#include <cmath>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

using Clock = Pacer::Clock;

const Clock::time_point start = Clock::time_point() + 1h;
constexpr Clock::duration pumpEvery = 5ms;
constexpr qsizetype fullFragment = DatagramPipe::headerSize + DatagramPipe::fragmentPayload;

QList<QByteArray> packetsOf(qsizetype bytes, quint32 id)
{
    return DatagramPipe::fragment(QByteArray(bytes, 'v'), id, false);
}

qsizetype bytesOf(const QList<QByteArray>& packets)
{
    qsizetype total = 0;
    for (const QByteArray& packet : packets)
        total += packet.size();
    return total;
}

} // namespace

class PacerTest : public QObject {
    Q_OBJECT

private slots:
    // The refill is time × rate × 0.125 × 1.25 bytes; after the queue drains, at most one
    // fragment's credit is kept.
    void refill_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<double>("budget");
        QTest::newRow("10 ms at 3 Mbit/s, idle") << 3'000'000 << 10 << 1200.0;
        QTest::newRow("1 ms at 3 Mbit/s") << 3'000'000 << 1 << 468.75;
        QTest::newRow("a long stall counts 0.25 s") << 8000 << 5000 << 312.5;
        QTest::newRow("time going back counts 0") << 3'000'000 << -10 << 0.0;
        QTest::newRow("no rate, no credit") << 0 << 10 << 0.0;
    }

    void refill()
    {
        QFETCH(int, rate);
        QFETCH(int, elapsedMs);
        Pacer pacer(start, 0, pumpEvery);
        pacer.setRate(rate);
        QVERIFY(pacer.pump(start + std::chrono::milliseconds(elapsedMs)).isEmpty());
        QTEST(pacer.budget(), "budget");
    }

    // While messages wait, a late pump's credit is capped at what two pump periods pay for, and
    // never below two full fragments.
    void budgetIsCappedWhileMessagesWait_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("cap");
        QTest::newRow("1 Mbit/s: two fragments") << 1'000'000 << 2400.0;
        QTest::newRow("3 Mbit/s: two periods") << 3'000'000 << 4687.5;
        QTest::newRow("12 Mbit/s: two periods") << 12'000'000 << 18750.0;
    }

    void budgetIsCappedWhileMessagesWait()
    {
        QFETCH(int, rate);
        QFETCH(double, cap);
        Pacer pacer(start, 0, pumpEvery);
        pacer.setRate(rate);
        pacer.enqueue(1, packetsOf(100 * 1200, 1), {});
        QCOMPARE(pacer.budgetCap(), cap);
        const auto sent = pacer.pump(start + 100ms);
        // The fragment that takes the credit below zero still goes.
        const auto fragments = qsizetype(std::ceil(cap / fullFragment));
        QCOMPARE(sent.size(), fragments);
        QCOMPARE(pacer.budget(), cap - double(fragments * fullFragment));
    }

    // Pumped on time, or with every other pump missed, the pacer sends at its rate with the
    // headroom, up to the highest rates a direct path is given.
    void sustainsItsRate_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("periodsApart");
        QTest::newRow("3 Mbit/s") << 3'000'000 << 1;
        QTest::newRow("12 Mbit/s") << 12'000'000 << 1;
        QTest::newRow("12 Mbit/s, late pumps") << 12'000'000 << 2;
        QTest::newRow("40 Mbit/s") << 40'000'000 << 1;
    }

    void sustainsItsRate()
    {
        QFETCH(int, rate);
        QFETCH(int, periodsApart);
        Pacer pacer(start, 0, pumpEvery);
        pacer.setRate(rate);
        pacer.enqueueKept(1, DatagramPipe::fragment(QByteArray(8'000'000, 'v'), 1, true));
        qsizetype sent = 0;
        for (int period = periodsApart; period <= 200; period += periodsApart)
            sent += bytesOf(pacer.pump(start + period * pumpEvery));
        // One second's worth, give or take the fragment that crosses zero.
        const double expected = rate * 0.125 * Pacer::headroom;
        QVERIFY2(std::abs(double(sent) - expected) <= fullFragment, qPrintable(QString::number(sent)));
    }

    void thePacketThatCrossesZeroStillGoes()
    {
        Pacer pacer(start, 0, pumpEvery);
        pacer.setRate(640'000); // 1 ms pays 100 bytes
        pacer.enqueue(1, packetsOf(3 * 1200, 1), {});
        QCOMPARE(pacer.pump(start + 1ms).size(), 1);
        QCOMPARE(pacer.budget(), 100.0 - 1209);
        // The debt is paid from later refills before anything else goes.
        QVERIFY(pacer.pump(start + 2ms).isEmpty());
    }

    void prefixCountsAgainstTheBudget()
    {
        Pacer pacer(start, 4, pumpEvery);
        pacer.enqueue(1, packetsOf(5000, 1), {});
        const auto sent = pacer.pump(start + 10ms);
        QCOMPARE(pacer.budget(), pacer.budgetCap() - double(bytesOf(sent)) - 4.0 * double(sent.size()));
    }

    void fullQueueDropsItsOldest()
    {
        Pacer pacer(start, 0, pumpEvery);
        for (quint32 id = 1; id <= 5; ++id)
            pacer.enqueue(id, packetsOf(5000, id), {});
        QCOMPARE(pacer.waitingIDs(), (QList<quint32>{3, 4, 5}));
        QCOMPARE(pacer.keptIDs(), (QList<quint32>{2, 3, 4, 5}));
    }

    // Acknowledged messages wait in the same line but are never dropped, nor counted against the
    // three unacknowledged ones the queue keeps.
    void acknowledgedMessagesAreNeverDropped()
    {
        Pacer pacer(start, 0, pumpEvery);
        pacer.enqueueKept(1, DatagramPipe::fragment(QByteArray(6000, 'f'), 1, true));
        for (quint32 id = 2; id <= 5; ++id)
            pacer.enqueue(id, packetsOf(5000, id), {});
        pacer.enqueueKept(6, DatagramPipe::fragment(QByteArray(6000, 'f'), 6, true));
        QCOMPARE(pacer.waitingIDs(), (QList<quint32>{1, 3, 4, 5, 6}));
        QCOMPARE(pacer.keptIDs(), (QList<quint32>{2, 3, 4, 5}));
        QCOMPARE(pacer.keptPackets(1), nullptr);
        QCOMPARE(pacer.pump(start + 10ms).first(), DatagramPipe::fragment(QByteArray(6000, 'f'), 1, true).first());
    }

    void paritySendsBehindItsMessageAndIsNotKept()
    {
        Pacer pacer(start, 0, pumpEvery);
        const auto data = packetsOf(3000, 7);
        const auto parity = DatagramPipe::parityFragments(data, 7);
        pacer.enqueue(7, data, parity);
        QList<QByteArray> sent;
        for (int step = 1; step <= 10; ++step)
            sent += pacer.pump(start + step * 10ms);
        QCOMPARE(sent, data + parity);
        QCOMPARE(*pacer.keptPackets(7), data);
        QVERIFY(pacer.waitingIDs().isEmpty());
    }

    // A message pushed out of the queue before any of it went is not repaired either: a NACK for
    // it would otherwise push past the pacer what the pacer had dropped.
    void keptPacketsOnlyForMessagesThatBegan()
    {
        Pacer pacer(start, 0, pumpEvery);
        pacer.setRate(0);
        for (quint32 id = 1; id <= 4; ++id)
            pacer.enqueue(id, packetsOf(5000, id), {});
        QCOMPARE(pacer.keptPackets(1), nullptr);
        pacer.setRate(3'000'000);
        QCOMPARE(pacer.pump(start + 10ms).first(), packetsOf(5000, 2).first());
        QVERIFY(pacer.keptPackets(2));
        QCOMPARE(pacer.keptPackets(1), nullptr);
        QCOMPARE(pacer.keptPackets(3), nullptr);
        for (quint32 id = 5; id <= 8; ++id)
            pacer.enqueue(id, packetsOf(5000, id), {});
        QCOMPARE(pacer.keptPackets(2), nullptr); // no longer among the last four
    }
};

QTEST_GUILESS_MAIN(PacerTest)
#include "pacer_test.moc"
