#include "protocol/udp/pacer.h"

#include "protocol/udp/datagram_pipe.h"

#include <QTest>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

using Clock = Pacer::Clock;

const Clock::time_point start = Clock::time_point() + 1h;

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
    // The refill is time × rate × 0.125 × 1.25 bytes, capped at two full fragments; after the
    // queue drains, at most one fragment's credit is kept.
    void refill_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<double>("budget");
        QTest::newRow("10 ms at 3 Mbit/s is capped") << 3'000'000 << 10 << 1200.0;
        QTest::newRow("1 ms at 3 Mbit/s") << 3'000'000 << 1 << 468.75;
        QTest::newRow("a long stall counts 0.25 s") << 8000 << 5000 << 312.5;
        QTest::newRow("time going back counts 0") << 3'000'000 << -10 << 0.0;
        QTest::newRow("no rate, no credit") << 0 << 10 << 0.0;
    }

    void refill()
    {
        QFETCH(int, rate);
        QFETCH(int, elapsedMs);
        Pacer pacer(start, 0);
        pacer.setRate(rate);
        QVERIFY(pacer.pump(start + std::chrono::milliseconds(elapsedMs)).isEmpty());
        QTEST(pacer.budget(), "budget");
    }

    void budgetIsCappedWhileMessagesWait()
    {
        Pacer pacer(start, 0);
        pacer.enqueue(1, packetsOf(100 * 1200, 1), {});
        // 4687.5 bytes of refill are capped at 2400: two full fragments (1209 bytes each) go.
        const auto sent = pacer.pump(start + 10ms);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(pacer.budget(), 2400.0 - 2 * 1209);
    }

    void thePacketThatCrossesZeroStillGoes()
    {
        Pacer pacer(start, 0);
        pacer.setRate(640'000); // 1 ms pays 100 bytes
        pacer.enqueue(1, packetsOf(3 * 1200, 1), {});
        QCOMPARE(pacer.pump(start + 1ms).size(), 1);
        QCOMPARE(pacer.budget(), 100.0 - 1209);
        // The debt is paid from later refills before anything else goes.
        QVERIFY(pacer.pump(start + 2ms).isEmpty());
    }

    void prefixCountsAgainstTheBudget()
    {
        Pacer pacer(start, 4);
        pacer.enqueue(1, packetsOf(5000, 1), {});
        const auto sent = pacer.pump(start + 10ms);
        QCOMPARE(pacer.budget(), 2400.0 - double(bytesOf(sent)) - 4.0 * double(sent.size()));
    }

    void fullQueueDropsItsOldest()
    {
        Pacer pacer(start, 0);
        for (quint32 id = 1; id <= 5; ++id)
            pacer.enqueue(id, packetsOf(5000, id), {});
        QCOMPARE(pacer.waitingIDs(), (QList<quint32>{3, 4, 5}));
        QCOMPARE(pacer.keptIDs(), (QList<quint32>{2, 3, 4, 5}));
    }

    // Acknowledged messages wait in the same line but are never dropped, nor counted against the
    // three unacknowledged ones the queue keeps.
    void acknowledgedMessagesAreNeverDropped()
    {
        Pacer pacer(start, 0);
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
        Pacer pacer(start, 0);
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
        Pacer pacer(start, 0);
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
