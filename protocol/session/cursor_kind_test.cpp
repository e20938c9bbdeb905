/*
 * Pins the wire form of CursorKind. It checks that there are exactly 17 kinds with raw values in
 * declaration order, that payloads of every length read correctly, and that a handful of kinds map
 * to the expected viewer shapes.
 */
#include "protocol/session/cursor_kind.h"

#include <QTest>

using namespace ryn;

// Registers std::optional<CursorKind::Kind> so that it can serve as a test column.
Q_DECLARE_METATYPE(std::optional<CursorKind::Kind>)

class CursorKindTest : public QObject {
    Q_OBJECT

private slots:
    void rawValuesAreTheDeclarationOrder()
    {
        QCOMPARE(CursorKind::allCases.size(), size_t(17));
        for (size_t i = 0; i < CursorKind::allCases.size(); ++i)
            QCOMPARE(size_t(CursorKind::allCases[i]), i);
        // Two values are fixed by number, so reordering the enum fails here rather than on the
        // wire.
        QCOMPARE(int(CursorKind::unknown), 14);
        QCOMPARE(int(CursorKind::resizeDiagonalNESW), 16);
        // Every byte value is tried: 0 to 16 name a kind, 17 to 255 name none.
        for (int raw = 0; raw < 256; ++raw)
            QCOMPARE(CursorKind::fromRawValue(quint8(raw)).has_value(), raw < 17);
    }

    void payload_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<std::optional<CursorKind::Kind>>("kind");
        QTest::newRow("empty") << QByteArray() << std::optional<CursorKind::Kind>();
        QTest::newRow("arrow") << QByteArray(1, '\0') << std::optional(CursorKind::arrow);
        QTest::newRow("last kind") << QByteArray(1, 16) << std::optional(CursorKind::resizeDiagonalNESW);
        QTest::newRow("17") << QByteArray(1, 17) << std::optional<CursorKind::Kind>();
        QTest::newRow("255") << QByteArray(1, char(255)) << std::optional<CursorKind::Kind>();
        // Only the first byte counts: 0x03 is pointingHand, whatever follows.
        QTest::newRow("bytes after the first") << QByteArray("\x03\x63\x00", 3) << std::optional(CursorKind::pointingHand);
    }

    void payload()
    {
        QFETCH(QByteArray, payload);
        QFETCH(std::optional<CursorKind::Kind>, kind);
        QCOMPARE(CursorKind::fromPayload(payload), kind);
        // Only one-byte rows can round-trip, since payload writes the kind's byte alone.
        if (kind && payload.size() == 1)
            QCOMPARE(CursorKind::payload(*kind), payload);
    }

    void viewerShape_data()
    {
        // The kind is stored as an int and cast back in viewerShape.
        QTest::addColumn<int>("kind");
        QTest::addColumn<Qt::CursorShape>("shape");
        QTest::newRow("unknown") << int(CursorKind::unknown) << Qt::ArrowCursor;
        QTest::newRow("north-west diagonal") << int(CursorKind::resizeDiagonalNWSE) << Qt::SizeHorCursor;
        QTest::newRow("north-east diagonal") << int(CursorKind::resizeDiagonalNESW) << Qt::SizeHorCursor;
        QTest::newRow("left-right") << int(CursorKind::resizeLeftRight) << Qt::SizeHorCursor;
        QTest::newRow("text") << int(CursorKind::iBeam) << Qt::IBeamCursor;
        QTest::newRow("hand") << int(CursorKind::pointingHand) << Qt::PointingHandCursor;
    }

    void viewerShape()
    {
        QFETCH(int, kind);
        QFETCH(Qt::CursorShape, shape);
        QCOMPARE(CursorKind::viewerShape(CursorKind::Kind(kind)), shape);
    }
};

QTEST_GUILESS_MAIN(CursorKindTest)
#include "cursor_kind_test.moc"
