/*
 * Qt tests of the packet format. Data rows feed Header::decode() hand-written packets and state
 * which ones decode and with what fields. fragment(), parityFragments(), controlPacket() and the
 * NACK builders are checked for sizes, header fields, exact allocation and byte layout. A seeded
 * run of random bytes checks that decode() only returns headers that keep its range rules.
 */
#include "protocol/udp/datagram_pipe.h"

#include <QRandomGenerator>
#include <QTest>

using namespace ryn;
using Header = DatagramPipe::Header;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

Header headerOf(const QByteArray& packet)
{
    const auto decoded = Header::decode(packet);
    // A packet that fails to decode reads as a default Header, with all fields zero or false.
    return decoded ? decoded->first : Header{};
}

} // namespace

class DatagramPipeTest : public QObject {
    Q_OBJECT

private slots:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("needsAck");
        QTest::addColumn<quint32>("messageID");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("isNack");
        QTest::addColumn<bool>("isFec");
        QTest::addColumn<QByteArray>("payload");

        // One byte short of the 9-byte header, so nothing decodes.
        QTest::newRow("8 bytes") << hex("0100000007000000") << false << false << 0u << 0 << 0 << false << false
                                 << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << false << 0u << 0 << 0 << false << false << QByteArray();
        QTest::newRow("data fragment") << hex("01 0000000700020003 6162") << true << true << 7u << 2 << 3 << false
                                       << false << QByteArray("ab");
        // A data index must be below the total.
        QTest::newRow("index equal to total") << hex("00 0000000700030003") << false << false << 0u << 0 << 0
                                              << false << false << QByteArray();
        // Group 2 starts at fragment 16, inside a 17-fragment message.
        QTest::newRow("parity group starts inside") << hex("04 0000000900020011 ff") << true << false << 9u << 2
                                                    << 17 << false << true << hex("ff");
        QTest::newRow("parity group starts past the end") << hex("04 0000000900030011") << false << false << 0u << 0
                                                          << 0 << false << false << QByteArray();
        // Parity still carries the needs-ack bit.
        QTest::newRow("parity keeps bit 0") << hex("05 0000000900000002") << true << true << 9u << 0 << 2 << false
                                            << true << QByteArray();
        QTest::newRow("NACK") << hex("02 0000000500000000 0001") << true << false << 5u << 0 << 0 << true << false
                              << hex("0001");
        // The NACK bit counts only with total 0.
        QTest::newRow("bit 1 with a total is data") << hex("02 0000000500010005") << true << false << 5u << 1 << 5
                                                    << false << false << QByteArray();
        QTest::newRow("control") << hex("00 ffffffff00000000 0102030405060708") << true << false << 0xFFFFFFFFu << 0
                                 << 0 << false << false << hex("0102030405060708");
        // The parity bit with total 0 decodes as a control packet, not parity.
        QTest::newRow("bit 2 with total 0 is control") << hex("04 0000000100000000") << true << false << 1u << 0
                                                       << 0 << false << false << QByteArray();
        // A control packet's index is kept as sent and not checked.
        QTest::newRow("control with an index") << hex("00 0000000100050000") << true << false << 1u << 5 << 0
                                               << false << false << QByteArray();
        // Only bits 0 to 2 are read; the row expects needs-ack set and neither NACK nor parity.
        QTest::newRow("high bits ignored") << hex("f9 0000000100000001") << true << true << 1u << 0 << 1 << false
                                           << false << QByteArray();
    }

    void decode()
    {
        QFETCH(QByteArray, packet);
        QFETCH(bool, valid);
        const auto decoded = Header::decode(packet);
        QCOMPARE(decoded.has_value(), valid);
        if (!valid)
            return;
        const auto& [header, payload] = *decoded;
        QTEST(header.needsAck, "needsAck");
        QTEST(header.messageID, "messageID");
        QTEST(header.index, "index");
        QTEST(header.total, "total");
        QTEST(header.isNack, "isNack");
        QTEST(header.isFec, "isFec");
        QTEST(payload.toByteArray(), "payload");
    }

    void fragmentSizes_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QList<qsizetype>>("payloads");
        QTest::newRow("empty") << qsizetype(0) << QList<qsizetype>{0};
        QTest::newRow("2500 bytes") << qsizetype(2500) << QList<qsizetype>{1200, 1200, 100};
        QTest::newRow("exactly two") << qsizetype(2400) << QList<qsizetype>{1200, 1200};
    }

    void fragmentSizes()
    {
        QFETCH(qsizetype, size);
        QFETCH(QList<qsizetype>, payloads);
        QByteArray message(size, Qt::Uninitialized);
        // Each byte depends on its position, so fragments joined in the wrong order fail the
        // comparison.
        for (qsizetype i = 0; i < size; ++i)
            message[i] = char(i * 7);
        // Marked as needing an ack, so every fragment's flag bit 0 must decode as set.
        const auto packets = DatagramPipe::fragment(message, 42, true);
        QCOMPARE(packets.size(), payloads.size());
        QByteArray joined;
        for (qsizetype i = 0; i < packets.size(); ++i) {
            const auto decoded = Header::decode(packets[i]);
            QVERIFY(decoded);
            QCOMPARE(decoded->first.index, int(i));
            QCOMPARE(decoded->first.total, int(payloads.size()));
            QCOMPARE(decoded->first.messageID, 42u);
            QVERIFY(decoded->first.needsAck);
            QCOMPARE(decoded->second.size(), payloads[i]);
            // Capacity equal to size shows the packet was allocated once at its final size.
            QCOMPARE(packets[i].capacity(), packets[i].size());
            joined += decoded->second;
        }
        QCOMPARE(joined, message);
    }

    void fragmentCountLimit()
    {
        // 78,642,000 is 65535 × 1200, the most one message can carry.
        QByteArray message(78'642'000, 'x');
        const auto packets = DatagramPipe::fragment(message, 1, false);
        QCOMPARE(packets.size(), qsizetype(65535));
        QCOMPARE(headerOf(packets.last()).total, 65535);
        // The first byte is the flags, zero since needsAck is false.
        QCOMPARE(packets.first().at(0), '\0');
        // One more byte needs a 65536th fragment, so fragment() returns nothing.
        message.append('x');
        QVERIFY(DatagramPipe::fragment(message, 1, false).isEmpty());
    }

    void parityGroups_data()
    {
        QTest::addColumn<int>("fragments");
        QTest::addColumn<QList<int>>("groups");
        QTest::newRow("one fragment") << 1 << QList<int>{};
        QTest::newRow("two fragments") << 2 << QList<int>{0};
        QTest::newRow("nine: the lone ninth gets none") << 9 << QList<int>{0};
        QTest::newRow("ten") << 10 << QList<int>{0, 1};
        // Seventeen gives groups of 8, 8 and 1; the lone last fragment gets no parity.
        QTest::newRow("seventeen") << 17 << QList<int>{0, 1};
    }

    void parityGroups()
    {
        QFETCH(int, fragments);
        QFETCH(QList<int>, groups);
        // Full 1200-byte fragments make every parity packet 9 header bytes, 2 length bytes and a
        // 1200-byte block.
        const auto packets = DatagramPipe::fragment(QByteArray(fragments * 1200, 'p'), 3, false);
        const auto parity = DatagramPipe::parityFragments(packets, 3);
        QCOMPARE(parity.size(), groups.size());
        for (qsizetype i = 0; i < parity.size(); ++i) {
            const Header header = headerOf(parity[i]);
            QVERIFY(header.isFec);
            // parityOfGroup() writes only the parity flag, whatever the fragments carried.
            QVERIFY(!header.needsAck);
            QCOMPARE(header.index, groups[i]);
            QCOMPARE(header.total, fragments);
            QCOMPARE(parity[i].size(), 11 + 1200);
            QCOMPARE(parity[i].capacity(), parity[i].size());
        }
    }

    void parityLayout()
    {
        // 1300 bytes split into fragments of 1200 and 100 bytes, both in parity group 0.
        QByteArray message(1300, Qt::Uninitialized);
        for (qsizetype i = 0; i < message.size(); ++i)
            message[i] = char(i);
        const auto parity = DatagramPipe::parityFragments(DatagramPipe::fragment(message, 8, false), 8);
        QCOMPARE(parity.size(), 1);
        const QByteArray packet = parity.first();
        // Header: parity flag only, message ID 8, group 0, total 2 fragments.
        QCOMPARE(packet.first(9), hex("04 0000000800000002"));
        // The length field is the two payload lengths XORed.
        QCOMPARE(quint16(quint8(packet[9]) << 8 | quint8(packet[10])), quint16(1200 ^ 100));
        QCOMPARE(packet.size(), 11 + 1200);
        for (int i = 0; i < 1200; ++i) {
            // Past byte 100 the short fragment counts as zeros, so the block equals the first
            // fragment there.
            const char expected = char(message[i] ^ (i < 100 ? message[1200 + i] : 0));
            QCOMPARE(packet[11 + i], expected);
        }
    }

    void undecodableFragmentsGetNoParity()
    {
        QList<QByteArray> packets = DatagramPipe::fragment(QByteArray(2400, 'q'), 4, false);
        // A 5-byte fragment fails to decode, which cancels parity for its whole group.
        packets[1].truncate(5);
        QVERIFY(DatagramPipe::parityFragments(packets, 4).isEmpty());
        // Control packets decode, but their empty payloads leave the longest at 0, so no parity is
        // made.
        const auto empties = QList<QByteArray>{DatagramPipe::controlPacket(4, {}), DatagramPipe::controlPacket(4, {})};
        QVERIFY(DatagramPipe::parityFragments(empties, 4).isEmpty());
    }

    void controlAndNackPackets()
    {
        QCOMPARE(DatagramPipe::controlPacket(0xFFFFFFFF, hex("0102")), hex("00 ffffffff00000000 0102"));
        QCOMPARE(DatagramPipe::controlPacket(7, {}), hex("00 0000000700000000"));
        const QByteArray nack = DatagramPipe::nackPacket(9, {1, 300});
        // Each index is 2 bytes big-endian; 300 is 0x012c.
        QCOMPARE(nack, hex("02 0000000900000000 0001012c"));
        QCOMPARE(nack.capacity(), nack.size());
        QVERIFY(headerOf(nack).isNack);
    }

    // A long list goes out in several NACKs, each no longer than a full data fragment.
    void nacksAreSplit()
    {
        QList<quint16> indices;
        for (quint16 index = 0; index < 1500; ++index)
            indices.append(index);
        const QList<QByteArray> nacks = DatagramPipe::nackPackets(9, indices);
        // 1500 indices at 600 per NACK give NACKs of 600, 600 and 300.
        QCOMPARE(nacks.size(), 3);
        QList<quint16> asked;
        for (const QByteArray& nack : nacks) {
            QVERIFY(nack.size() <= DatagramPipe::headerSize + DatagramPipe::fragmentPayload);
            const auto decoded = DatagramPipe::Header::decode(nack);
            QVERIFY(decoded && decoded->first.isNack && decoded->first.messageID == 9);
            asked += DatagramPipe::nackIndices(decoded->second);
        }
        QCOMPARE(asked, indices);
        // A list within the limit gives the same single packet as nackPacket().
        QCOMPARE(DatagramPipe::nackPackets(9, {4, 5}), QList<QByteArray>{DatagramPipe::nackPacket(9, {4, 5})});
    }

    void nackIndices_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QList<quint16>>("indices");
        QTest::newRow("empty") << QByteArray() << QList<quint16>{};
        // A lone byte is too short for an index and is dropped.
        QTest::newRow("one byte") << hex("01") << QList<quint16>{};
        QTest::newRow("five bytes") << hex("0001 ffff 07") << QList<quint16>{1, 0xFFFF};
    }

    void nackIndices()
    {
        QFETCH(QByteArray, payload);
        QTEST(DatagramPipe::nackIndices(payload), "indices");
    }

    void anyBytesDecodeSafely()
    {
        // A fixed seed keeps the 20000 rounds of 0 to 39 random bytes the same on every run.
        QRandomGenerator random(6);
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes(random.bounded(0, 40), Qt::Uninitialized);
            for (char& byte : bytes)
                byte = char(random.bounded(256));
            if (const auto decoded = Header::decode(bytes)) {
                const Header& header = decoded->first;
                QVERIFY(header.total == 0 || header.isFec || header.index < header.total);
                QVERIFY(!header.isFec || header.index * 8 < header.total);
                // The payload view is everything after the 9-byte header.
                QCOMPARE(decoded->second.size(), bytes.size() - 9);
            }
            // Run on every input as well; its result is not checked.
            DatagramPipe::nackIndices(bytes);
        }
    }
};

QTEST_GUILESS_MAIN(DatagramPipeTest)
#include "datagram_pipe_test.moc"
