/*
 * Table tests for packInputBatch and unpackInputBatch. Packing rows give the exact expected bytes
 * or a refusal at the count and size bounds, and each packed batch must unpack to the same items.
 * Unpacking rows cover cut-off items, stray trailing bytes, skipped unknown types and the item
 * limit, compared as text through describe.
 */
#include "protocol/session/input_batch.h"

#include <QTest>

using namespace ryn;
using Items = QList<StreamMessage::Frame>;

Q_DECLARE_METATYPE(Items)

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

Items moves(qsizetype count)
{
    // Identical pointer moves, used to stand at and just past the 64-item limit.
    return Items(count, {StreamMessage::mouseMove, hex("3f0000003f000000")});
}

// Turns each item into its type and payload in hex, so a whole result, or "nothing" for a refusal,
// compares as one string with readable test failures.
QString describe(const std::optional<Items>& items)
{
    if (!items)
        return QStringLiteral("nothing");
    QStringList parts;
    for (const auto& item : *items)
        parts.append(QString::number(int(item.type), 16) + ':' + QString::fromLatin1(item.payload.toHex()));
    return parts.join(' ');
}

} // namespace

class InputBatchTest : public QObject {
    Q_OBJECT

private slots:
    void pack_data()
    {
        QTest::addColumn<Items>("items");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("button and key")
            << Items{{StreamMessage::mouseButton, hex("0001")}, {StreamMessage::keyEvent, hex("002401")}} << true
            << hex("0c000200010e0003002401");
        QTest::newRow("empty payload") << Items{{StreamMessage::requestIDR, {}}} << true << hex("100000");
        QTest::newRow("no items") << Items() << false << QByteArray();
        // Exactly maxItems is still packed: the expected bytes are the same item repeated 64
        // times.
        QTest::newRow("64 items") << moves(64) << true << hex("0b00083f0000003f000000").repeated(64);
        QTest::newRow("65 items") << moves(65) << false << QByteArray();
        // A payload of 0xFFFF bytes, the most the 16-bit length can hold, is accepted.
        QTest::newRow("payload of 65,535 bytes")
            << Items{{StreamMessage::text, QByteArray(0xFFFF, 'a')}} << true << hex("11ffff") + QByteArray(0xFFFF, 'a');
        // One oversized item refuses the whole batch, even though the item before it is fine.
        QTest::newRow("payload of 65,536 bytes fails the batch")
            << Items{{StreamMessage::scroll, hex("00")}, {StreamMessage::text, QByteArray(0x10000, 'a')}} << false
            << QByteArray();
    }

    void pack()
    {
        QFETCH(Items, items);
        QFETCH(bool, valid);
        QFETCH(QByteArray, payload);
        const auto packed = packInputBatch(items);
        QCOMPARE(packed.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(*packed, payload);
        // Unpacking the packed bytes must give the same items back, type and payload alike.
        QCOMPARE(describe(unpackInputBatch(*packed)), describe(items));
    }

    void unpack_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("items");
        const QByteArray move = hex("0b00083f0000003f000000");
        const QByteArray unknown = hex("090001ff");
        QTest::newRow("button and key") << hex("0c000200010e0003002401") << "c:0001 e:002401";
        QTest::newRow("empty payload") << hex("130000") << "13:";
        QTest::newRow("empty") << QByteArray() << "nothing";
        // The length promises more bytes than follow, so the batch is refused.
        QTest::newRow("length past the end") << hex("0e00030024") << "nothing";
        // After a good item, a lone byte has no length field after it, so the good item is refused
        // with it.
        QTest::newRow("one stray byte") << hex("0c00020001") + hex("0c") << "nothing";
        // Here the length field itself is cut short after a good item.
        QTest::newRow("two stray bytes") << hex("0c00020001") + hex("0c00") << "nothing";
        QTest::newRow("unknown type skipped") << unknown + hex("0d00083f8000003f800000") << "d:3f8000003f800000";
        // Every item is skipped, so no known item is left and nothing comes back.
        QTest::newRow("only unknown types") << unknown + hex("ff0000") + hex("000000") << "nothing";
        // The 65 unknown items woven between the known ones do not count, so 64 known items still
        // pass.
        QTest::newRow("64 known among unknown") << (unknown + move).repeated(64) + unknown
                                                << describe(moves(64));
        QTest::newRow("65 known") << move.repeated(65) << "nothing";
        // Too many known items refuse the batch before the broken last item is even reached.
        QTest::newRow("65 known, the last broken") << move.repeated(65).chopped(1) << "nothing";
    }

    void unpack()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, items);
        QCOMPARE(describe(unpackInputBatch(payload)), items);
    }
};

QTEST_GUILESS_MAIN(InputBatchTest)
#include "input_batch_test.moc"
