/*
 * Qt tests of AckTable built with a 150 ms resend time and 6 resends. They check when due() hands
 * back whole messages to resend and when it gives one up. They also check how acknowledge() and
 * clear() free bytes, and how the send rate passed to add() and due() pushes resends later. Each
 * test makes its own table, adds messages built by packetsOf, then calls due() at chosen times
 * after start.
 */
#include "protocol/udp/ack_table.h"

#include "protocol/udp/datagram_pipe.h"

#include <QTest>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

using Clock = AckTable::Clock;

// An hour past the clock's epoch, so no test time equals a default-constructed time_point.
const Clock::time_point start = Clock::time_point() + 1h;
constexpr int fastRate = 1'000'000'000; // a path so fast that crossing it takes no time worth counting

QList<QByteArray> packetsOf(qsizetype bytes, quint32 id)
{
    // Fragments of a message made of that many 'r' bytes, marked as needing an acknowledgement.
    return DatagramPipe::fragment(QByteArray(bytes, 'r'), id, true);
}

} // namespace

class AckTableTest : public QObject {
    Q_OBJECT

private slots:
    // Sent once and resent six times, each about the resend time after the previous copy; then
    // given up.
    void resentWholeSixTimesThenGivenUp()
    {
        AckTable table({150ms, 6});
        const auto packets = packetsOf(3000, 1);
        table.add(1, packets, 3000, start, fastRate);
        auto now = start;
        // Exactly the resend time after sending is not yet late enough; each later step adds 151
        // ms so it lands past it.
        QVERIFY(table.due(now + 150ms, fastRate).resend.isEmpty());
        for (int resend = 1; resend <= 6; ++resend) {
            now += 151ms;
            const auto due = table.due(now, fastRate);
            QCOMPARE(due.resend.size(), 1);
            QCOMPARE(due.resend.first().first, 1u);
            QCOMPARE(due.resend.first().second, packets);
            QCOMPARE(due.givenUp, 0);
        }
        now += 151ms;
        // The seventh check finds all six resends spent, so the message is given up and leaves the
        // table.
        const auto last = table.due(now, fastRate);
        QVERIFY(last.resend.isEmpty());
        QCOMPARE(last.givenUp, 1);
        QCOMPARE(table.count(), 0);
        QCOMPARE(table.bytes(), 0);
    }

    void ackRemovesAndFreesItsBytes()
    {
        AckTable table({150ms, 6});
        table.add(1, packetsOf(100, 1), 100, start, fastRate);
        table.add(2, packetsOf(5000, 2), 5000, start, fastRate);
        QCOMPARE(table.bytes(), 5100);
        QVERIFY(table.acknowledge(2));
        // Only the first acknowledgement of a known ID returns true; 77 was never added.
        QVERIFY(!table.acknowledge(2));
        QVERIFY(!table.acknowledge(77));
        QCOMPARE(table.bytes(), 100);
        QCOMPARE(table.count(), 1);
        QVERIFY(table.packets(1));
        QCOMPARE(table.packets(2), nullptr);
    }

    // A quarter-megabyte file piece at 3 Mbit/s takes 0.7 s to cross: no whole copy goes again
    // before that, and a small message queued behind it waits as long.
    void waitsForTheBytesInFlightToCross_data()
    {
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<int>("notYetMs");
        QTest::addColumn<int>("dueMs");
        QTest::newRow("small message") << 100 << 150 << 152;
        // At 3,000,000 per second, 262,149 + 100 bytes is 2,097,992 bits, about 699 ms; with the
        // 150 ms resend time that lands near 849 ms, between the two times the row checks. The
        // small row's 200 bytes add about half a millisecond to 150.
        QTest::newRow("file piece") << 262'149 << 840 << 851;
    }

    void waitsForTheBytesInFlightToCross()
    {
        QFETCH(int, pieceBytes);
        QFETCH(int, notYetMs);
        QFETCH(int, dueMs);
        AckTable table({150ms, 6});
        table.add(1, packetsOf(pieceBytes, 1), pieceBytes, start, 3'000'000);
        table.add(2, packetsOf(100, 2), 100, start, 3'000'000);
        QCOMPARE(table.due(start + std::chrono::milliseconds(notYetMs), 3'000'000).resend.size(), 0);
        QCOMPARE(table.due(start + std::chrono::milliseconds(dueMs), 3'000'000).resend.size(), 2);
    }

    void clearForgetsEverything()
    {
        AckTable table({150ms, 6});
        table.add(1, packetsOf(100, 1), 100, start, fastRate);
        table.clear();
        QCOMPARE(table.count(), 0);
        QCOMPARE(table.bytes(), 0);
        QVERIFY(table.due(start + 10s, fastRate).resend.isEmpty());
    }
};

QTEST_GUILESS_MAIN(AckTableTest)
#include "ack_table_test.moc"
