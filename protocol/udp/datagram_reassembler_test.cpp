/*
 * Drives the reassembler only through receive, missingIndices and takeSoKhungMat, building its
 * input with DatagramPipe's own fragment, parityFragments, controlPacket and nackPacket, plus a
 * helper that forges header fields. Each test makes a fresh reassembler and passes explicit time
 * points, so deadlines and NACK delays are checked to the millisecond without waiting. Losses are
 * read with takeSoKhungMat right after the receive that causes them, because each call returns
 * only what was given up since the previous one. The later tests bound the reassembler against
 * hostile totals, random bytes, and a lossy, reordering run.
 */
#include "protocol/udp/datagram_reassembler.h"

#include "base/testing/heap_in_use.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <map>

using namespace ryn;
using namespace std::chrono_literals;
using Reassembler = DatagramPipe::Reassembler;
using test::heapInUse;
using Clock = Reassembler::Clock;

namespace {

// Every test time is an offset from this fixed point, one hour past the steady clock's epoch, so
// results never depend on the real clock.
const Clock::time_point t0 = Clock::time_point{} + 1h;

// Deterministic bytes that differ by index and seed, so a fragment placed wrongly or taken from
// another message makes the comparison fail; for seed 1, byte 0 is 17 and byte 1 is 48.
QByteArray patterned(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 17) ^ (i >> 8));
    return bytes;
}

// One message's packets with header fields rewritten: for forging what an honest sender never sends.
QByteArray forged(quint8 flags, quint32 id, quint16 index, quint16 total, QByteArrayView payload)
{
    // Starts from a real control packet so the ID and payload are laid out as the pipe lays them
    // out, then overwrites the flags byte and the big-endian index and total; index 8191 becomes
    // bytes 0x1F, 0xFF.
    QByteArray packet = DatagramPipe::controlPacket(id, payload);
    packet[0] = char(flags);
    packet[5] = char(index >> 8);
    packet[6] = char(index);
    packet[7] = char(total >> 8);
    packet[8] = char(total);
    return packet;
}

} // namespace

class ReassemblerTest : public QObject {
    Q_OBJECT

private slots:
    // Every packet but the last must give nothing; the last gives the whole message, with no ack
    // because it was sent with needsAck false.
    void inOrderFragmentsComplete()
    {
        Reassembler reassembler;
        const QByteArray message = patterned(5000, 1);
        const auto packets = DatagramPipe::fragment(message, 11, false);
        for (qsizetype i = 0; i + 1 < packets.size(); ++i)
            QVERIFY(!reassembler.receive(packets[i], t0).message);
        const auto result = reassembler.receive(packets.last(), t0);
        QCOMPARE(result.message, message);
        QVERIFY(!result.ackID);
        QCOMPARE(reassembler.takeSoKhungMat(), 0);
    }

    // An empty message still travels as one packet, and completes as an empty but present
    // QByteArray together with its ack ID.
    void emptyMessageCompletesWithItsAck()
    {
        Reassembler reassembler;
        const auto result = reassembler.receive(DatagramPipe::fragment({}, 12, true).first(), t0);
        QCOMPARE(result.message, QByteArray(""));
        QCOMPARE(result.ackID, 12u);
    }

    void parityRebuildsOneLostFragmentPerGroup_data()
    {
        QTest::addColumn<bool>("parityFirst");
        QTest::newRow("parity after the data") << false;
        QTest::newRow("parity opens the message") << true;
    }

    // Fragments 3, 9 and 19 are dropped, one from each group, so every group needs its parity;
    // completion must come from the very last packet in either order, which the check before each
    // receive enforces.
    void parityRebuildsOneLostFragmentPerGroup()
    {
        QFETCH(bool, parityFirst);
        Reassembler reassembler;
        const QByteArray message = patterned(19 * 1200 + 77, 2); // groups of 8, 8 and 4 fragments
        const auto packets = DatagramPipe::fragment(message, 13, false);
        const auto parity = DatagramPipe::parityFragments(packets, 13);
        QCOMPARE(parity.size(), 3);
        QList<QByteArray> arriving;
        for (qsizetype i = 0; i < packets.size(); ++i) {
            if (i != 3 && i != 9 && i != 19) // the last, short fragment is among the lost
                arriving.append(packets[i]);
        }
        if (parityFirst)
            arriving = parity + arriving;
        else
            arriving += parity;
        std::optional<QByteArray> completed;
        for (const auto& packet : arriving) {
            QVERIFY(!completed);
            completed = reassembler.receive(packet, t0).message;
        }
        QCOMPARE(completed, message);
    }

    // 1300 bytes make a full fragment and a 100-byte one; with only the first fragment and the
    // parity, the rebuilt fragment must come out at exactly 100 bytes for the message to compare
    // equal.
    void lengthXorRebuildsTheShortFragmentExactly()
    {
        Reassembler reassembler;
        const QByteArray message = patterned(1300, 3);
        const auto packets = DatagramPipe::fragment(message, 14, false);
        QVERIFY(!reassembler.receive(packets[0], t0).message);
        QCOMPARE(reassembler.receive(DatagramPipe::parityFragments(packets, 14).first(), t0).message, message);
    }

    // Eight fragments form a single group, so losing two leaves the parity unable to rebuild
    // either; at exactly the NACK delay both indices are requested together.
    void twoLostInOneGroupAreAskedForNotRebuilt()
    {
        Reassembler reassembler;
        const auto packets = DatagramPipe::fragment(patterned(8 * 1200, 4), 15, false);
        for (qsizetype i = 0; i < packets.size(); ++i) {
            if (i != 2 && i != 5)
                reassembler.receive(packets[i], t0);
        }
        QVERIFY(!reassembler.receive(DatagramPipe::parityFragments(packets, 15).first(), t0).message);
        const auto due = reassembler.missingIndices(t0 + 40ms);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.first().messageID, 15u);
        QCOMPARE(due.first().indices, (QList<quint16>{2, 5}));
    }

    // With the packet at t0 the first request is due at 40 ms, and that request resets the wait,
    // so the second comes at 80 ms; after two requests nothing more is asked, even well before
    // expiry at 2000 ms.
    void missingIndicesTiming()
    {
        Reassembler reassembler;
        const auto packets = DatagramPipe::fragment(patterned(3 * 1200, 5), 16, false);
        reassembler.receive(packets[1], t0);
        QVERIFY(reassembler.missingIndices(t0 + 39ms).isEmpty());
        QCOMPARE(reassembler.missingIndices(t0 + 40ms).value(0).indices, (QList<quint16>{0, 2}));
        QVERIFY(reassembler.missingIndices(t0 + 79ms).isEmpty());
        QCOMPARE(reassembler.missingIndices(t0 + 80ms).size(), 1);
        QVERIFY(reassembler.missingIndices(t0 + 500ms).isEmpty());
        QVERIFY(reassembler.missingIndices(t0 + 1900ms).isEmpty());
    }

    // The packet at 30 ms moves the due time to 70 ms: at 60 ms the newest packet is only 30 ms
    // old.
    void newestPacketHoldsTheRequestBack()
    {
        Reassembler reassembler;
        const auto packets = DatagramPipe::fragment(patterned(3 * 1200, 6), 17, false);
        reassembler.receive(packets[0], t0);
        reassembler.receive(packets[1], t0 + 30ms);
        QVERIFY(reassembler.missingIndices(t0 + 60ms).isEmpty());
        QCOMPARE(reassembler.missingIndices(t0 + 70ms).value(0).indices, QList<quint16>{2});
    }

    // The deadline is t0 plus 2000 ms and is passed only strictly after it; at 2001 ms message 20
    // is dropped and counted before a[1] is taken, so a[1] opens a new entry, which a[0] then
    // completes.
    void expiryAfterTwoSecondsCountsOnce()
    {
        Reassembler reassembler;
        const auto a = DatagramPipe::fragment(patterned(2400, 7), 20, false);
        const auto b = DatagramPipe::fragment(patterned(2400, 8), 21, false);
        reassembler.receive(a[0], t0);
        reassembler.receive(b[0], t0 + 2000ms); // the deadline itself has not passed yet
        QCOMPARE(reassembler.takeSoKhungMat(), 0);
        QVERIFY(!reassembler.receive(a[1], t0 + 2001ms).message); // too late: opens a fresh entry
        QCOMPARE(reassembler.takeSoKhungMat(), 1);
        QCOMPARE(reassembler.takeSoKhungMat(), 0);
        QCOMPARE(reassembler.receive(a[0], t0 + 2002ms).message, patterned(2400, 7));
    }

    // A message that asks for an ack is kept while its fragments keep coming, however long that
    // takes, and given up once none has come for the limit.
    void acknowledgedMessageLivesWhileItsFragmentsCome()
    {
        Reassembler reassembler;
        const QByteArray message = patterned(6000, 3);
        const auto packets = DatagramPipe::fragment(message, 30, true);
        for (qsizetype i = 0; i + 1 < packets.size(); ++i)
            QVERIFY(!reassembler.receive(packets[i], t0 + i * 1500ms).message);
        QCOMPARE(reassembler.receive(packets.last(), t0 + 6000ms).message, message);
        QCOMPARE(reassembler.takeSoKhungMat(), 0);
        reassembler.receive(DatagramPipe::fragment(patterned(2400, 4), 31, true).first(), t0 + 7000ms);
        reassembler.receive(DatagramPipe::fragment({}, 32, false).first(), t0 + 9001ms);
        QCOMPARE(reassembler.takeSoKhungMat(), 1);
    }

    void shorterTimesComeFromTheTimesStruct()
    {
        // Here the expiry time is 100 ms and the NACK delay 10 ms, so both fire far sooner than
        // with the defaults.
        Reassembler reassembler({100ms, 10ms});
        const auto packets = DatagramPipe::fragment(patterned(2400, 9), 22, false);
        reassembler.receive(packets[0], t0);
        QCOMPARE(reassembler.missingIndices(t0 + 10ms).size(), 1);
        reassembler.receive(DatagramPipe::fragment({}, 23, false).first(), t0 + 101ms);
        QCOMPARE(reassembler.takeSoKhungMat(), 1);
    }

    void sixtyFifthMessageEvictsTheStalest()
    {
        // Messages 1 to 64 fill the in-progress limit at t0 plus 0 to 63 ms; refreshing message 1
        // leaves message 2, last heard at 1 ms, as the one the 65th message pushes out.
        Reassembler reassembler;
        QList<QList<QByteArray>> messages;
        for (quint32 id = 1; id <= 65; ++id)
            messages.append(DatagramPipe::fragment(patterned(2400, int(id)), id, false));
        for (int i = 0; i < 64; ++i)
            reassembler.receive(messages[i][0], t0 + std::chrono::milliseconds(i));
        reassembler.receive(messages[0][0], t0 + 100ms); // message 1 is fresh again; 2 is now the stalest
        QCOMPARE(reassembler.takeSoKhungMat(), 0);
        reassembler.receive(messages[64][0], t0 + 101ms);
        QCOMPARE(reassembler.takeSoKhungMat(), 1);
        QCOMPARE(reassembler.receive(messages[0][1], t0 + 102ms).message, patterned(2400, 1));
        // Message 2 was dropped, so its second fragment starts a new entry instead of completing
        // anything.
        QVERIFY(!reassembler.receive(messages[1][1], t0 + 103ms).message);
        for (int i = 2; i < 65; ++i)
            QCOMPARE(reassembler.receive(messages[i][1], t0 + 104ms).message, patterned(2400, i + 1));
    }

    // Completed IDs are remembered: a reliable repeat gets its ack again but no second delivery,
    // while an unreliable repeat gets nothing at all.
    void completedMessagesAreAcknowledgedAgain()
    {
        Reassembler reassembler;
        const auto reliable = DatagramPipe::fragment(patterned(100, 10), 30, true);
        const auto unreliable = DatagramPipe::fragment(patterned(100, 11), 31, false);
        QCOMPARE(reassembler.receive(reliable[0], t0).ackID, 30u);
        QVERIFY(reassembler.receive(unreliable[0], t0).message);
        const auto again = reassembler.receive(reliable[0], t0);
        QVERIFY(!again.message);
        QCOMPARE(again.ackID, 30u);
        const auto repeated = reassembler.receive(unreliable[0], t0);
        QVERIFY(!repeated.message && !repeated.ackID);
        // 256 completions later the ID is forgotten and its packet is a new message.
        for (quint32 id = 100; id < 100 + 254; ++id)
            reassembler.receive(DatagramPipe::fragment({}, id, false).first(), t0);
        // IDs 30, 31 and 100 to 353 make 256 remembered completions, so 30 is still known;
        // completing 99 pushes out the oldest, 30, and its packet then counts as a new message.
        QCOMPARE(reassembler.receive(reliable[0], t0).ackID, 30u);
        reassembler.receive(DatagramPipe::fragment({}, 99, false).first(), t0);
        QCOMPARE(reassembler.receive(reliable[0], t0).message, patterned(100, 10));
    }

    void disagreeingTotalDropsTheMessageUncounted()
    {
        // Both messages use ID 40 but announce 5 and 4 fragments; the clash drops the entry
        // without counting a loss or leaving anything to NACK, and a full resend of the five
        // completes from scratch.
        Reassembler reassembler;
        const auto five = DatagramPipe::fragment(patterned(5 * 1200, 12), 40, false);
        const auto four = DatagramPipe::fragment(patterned(4 * 1200, 13), 40, false);
        reassembler.receive(five[0], t0);
        reassembler.receive(five[1], t0);
        QVERIFY(!reassembler.receive(four[0], t0).message);
        QCOMPARE(reassembler.takeSoKhungMat(), 0);
        QVERIFY(reassembler.missingIndices(t0 + 1s).isEmpty());
        for (qsizetype i = 0; i + 1 < five.size(); ++i)
            reassembler.receive(five[i], t0);
        QCOMPARE(reassembler.receive(five.last(), t0).message, patterned(5 * 1200, 12));
    }

    void packetsNotForTheReassemblerChangeNothing_data()
    {
        // Each row is a packet that must neither start, complete, acknowledge nor evict any
        // message.
        QTest::addColumn<QByteArray>("packet");
        QTest::newRow("acknowledgement") << DatagramPipe::controlPacket(300, {});
        QTest::newRow("NACK of a new message") << DatagramPipe::nackPacket(201, {0});
        QTest::newRow("NACK of a completed message asking for an acknowledgement") << forged(0x03, 300, 0, 0, {});
        QTest::newRow("too short") << QByteArray("\x01\x00", 2);
        QTest::newRow("more than 8192 fragments") << forged(0x01, 202, 0, 8193, "x");
    }

    // With 64 messages in progress, none of these may push one out or acknowledge anything.
    void packetsNotForTheReassemblerChangeNothing()
    {
        QFETCH(QByteArray, packet);
        // Message 300 completes and stays remembered, then 64 unfinished messages fill the limit,
        // so any wrong handling of the row's packet would show as an eviction, an ack, or fewer
        // than 64 NACKs.
        Reassembler reassembler;
        QVERIFY(reassembler.receive(DatagramPipe::fragment({}, 300, true).first(), t0).message);
        for (quint32 id = 1; id <= 64; ++id)
            reassembler.receive(DatagramPipe::fragment(patterned(2400, 0), id, false).first(), t0);
        const auto result = reassembler.receive(packet, t0 + 1ms);
        QVERIFY(!result.message && !result.ackID);
        QCOMPARE(reassembler.takeSoKhungMat(), 0);
        QCOMPARE(reassembler.missingIndices(t0 + 1s).size(), 64);
    }

    // A sender that announces huge messages and never sends them must not make the receiver
    // reserve room for them.
    void forgedTotalsReserveNothing()
    {
        // 128 forged packets across 64 IDs each announce 8192 fragments at far indices; heap
        // growth must stay under 256 KiB, while all 64 messages still count as in progress.
        Reassembler reassembler;
        const std::size_t before = heapInUse();
        for (quint32 id = 1; id <= 64; ++id) {
            reassembler.receive(forged(0x00, id, 8191, 8192, "x"), t0);
            reassembler.receive(forged(0x04, id, 1023, 8192, "xyz"), t0);
        }
        const std::size_t grown = heapInUse() - before;
        QVERIFY2(grown < 256 * 1024, qPrintable(QString::number(grown)));
        QCOMPARE(reassembler.missingIndices(t0 + 1s).size(), 64);
    }

    void anyBytesAreHarmless()
    {
        // Fixed seed, so a failure can be reproduced; the test passes if no call crashes, since
        // results are not checked.
        QRandomGenerator random(7);
        Reassembler reassembler;
        auto now = t0;
        const auto valid = DatagramPipe::fragment(patterned(9 * 1200, 14), 60, true);
        const auto parity = DatagramPipe::parityFragments(valid, 60);
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes = random.bounded(2) ? valid[random.bounded(int(valid.size()))] : parity.first();
            bytes.truncate(random.bounded(int(bytes.size()) + 1));
            for (int flips = random.bounded(4); flips > 0 && !bytes.isEmpty(); --flips)
                bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
            // Byte 7 is the high byte of the total, so this keeps totals close to the 8192 limit
            // on both sides.
            if (bytes.size() > 9 && random.bounded(2))
                bytes[7] = char(random.bounded(0x21)); // totals up to 8448, around the 8192 bound
            // Steps of 0 to 2 ms add up to about 20 s over the run, so expiry and NACK timing also
            // get exercised.
            now += std::chrono::milliseconds(random.bounded(3));
            reassembler.receive(bytes, now);
            if (round % 50 == 0)
                reassembler.missingIndices(now);
        }
        reassembler.takeSoKhungMat();
    }

    // Every message of a lossy, reordering run either arrives byte-exact, is counted lost, or had
    // none of its fragments delivered.
    void lossAndReorderAccountForEveryMessage()
    {
        // 400 messages of up to 24000 bytes, half of them with parity, are interleaved onto one
        // wire; each packet is swapped with one up to 11 places ahead, and 4% of packets are
        // dropped.
        QRandomGenerator random(20240601);
        Reassembler reassembler;
        struct Sent {
            QByteArray message;
            int delivered = 0;
        };
        std::map<quint32, Sent> sent;
        QList<std::pair<quint32, QByteArray>> wire;
        for (quint32 id = 1; id <= 400; ++id) {
            const QByteArray message = patterned(random.bounded(0, 20 * 1200), int(id));
            auto packets = DatagramPipe::fragment(message, id, false);
            if (random.bounded(2))
                packets += DatagramPipe::parityFragments(packets, id);
            sent[id].message = message;
            for (const auto& packet : packets)
                wire.append({id, packet});
        }
        // Reorder within a short window, then lose some packets on the way.
        for (qsizetype i = 0; i + 1 < wire.size(); ++i)
            std::swap(wire[i], wire[std::min(wire.size() - 1, i + qsizetype(random.bounded(12)))]);
        std::map<quint32, QByteArray> completed;
        int lost = 0;
        auto now = t0;
        for (const auto& [id, packet] : wire) {
            now += 1ms;
            if (random.bounded(100) < 4)
                continue;
            // Counted before receive, so a message counts as undelivered only if none of its
            // packets reached the reassembler.
            ++sent[id].delivered;
            const auto result = reassembler.receive(packet, now);
            lost += reassembler.takeSoKhungMat();
            if (result.message) {
                // A message must complete at most once, even when its packets keep arriving
                // afterwards.
                QVERIFY(!completed.count(id));
                completed[id] = *result.message;
            }
        }
        // A packet more than 2 s after the last gives up on everything still incomplete.
        reassembler.receive(DatagramPipe::fragment({}, 9999, false).first(), now + 2001ms);
        lost += reassembler.takeSoKhungMat();

        int undelivered = 0;
        for (const auto& [id, record] : sent) {
            if (completed.count(id))
                QCOMPARE(completed[id], record.message);
            else if (record.delivered == 0)
                ++undelivered;
        }
        // Every sent message is accounted for exactly once: completed byte-exact, counted lost, or
        // never delivered.
        QCOMPARE(int(completed.size()) + lost + undelivered, int(sent.size()));
        // These two checks make sure the run actually exercised loss and was not lost wholesale.
        QVERIFY(lost > 0);
        QVERIFY(completed.size() > sent.size() / 2);
    }
};

QTEST_GUILESS_MAIN(ReassemblerTest)
#include "datagram_reassembler_test.moc"
