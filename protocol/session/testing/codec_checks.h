#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QTest>

#include <optional>

namespace ryn::test {

// A codec's reading of a payload, written again: what it made of the bytes, or nothing when it
// refused them.
using Rewrite = std::optional<QByteArray> (*)(QByteArrayView payload);

} // namespace ryn::test

// Declared before the checks below use them as test columns, which an optimised build instantiates
// at once.
Q_DECLARE_METATYPE(ryn::test::Rewrite)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace ryn::test {

template <typename Message>
std::optional<QByteArray> rewritten(QByteArrayView payload)
{
    const std::optional<Message> message = Message::decode(payload);
    return message ? std::optional(message->encode()) : std::nullopt;
}

// The two tables of a codec's test. A round trip: what the codec writes for a value is the wire's
// payload byte for byte, and reads back as it was. A reading: what the codec takes from a peer's
// payload (`readAs`, its own writing of what it read), or that it refuses it.
struct CodecChecks {
    static void roundTripColumns()
    {
        QTest::addColumn<Rewrite>("rewrite");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("wire");
    }

    template <typename Message>
    static void roundTripRow(const char* name, const Message& message, const QByteArray& wire)
    {
        QTest::newRow(name) << Rewrite(&rewritten<Message>) << message.encode() << wire;
    }

    static void roundTrip()
    {
        QFETCH(Rewrite, rewrite);
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, wire);
        QCOMPARE(written, wire);
        QCOMPARE(rewrite(wire), std::optional(wire));
    }

    static void readingColumns()
    {
        QTest::addColumn<Rewrite>("rewrite");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<std::optional<QByteArray>>("readAs");
    }

    template <typename Message>
    static void readingRow(const char* name, const QByteArray& payload, const std::optional<QByteArray>& readAs)
    {
        QTest::newRow(name) << Rewrite(&rewritten<Message>) << payload << readAs;
    }

    static void reading()
    {
        QFETCH(Rewrite, rewrite);
        QFETCH(QByteArray, payload);
        QFETCH(std::optional<QByteArray>, readAs);
        QCOMPARE(rewrite(payload), readAs);
    }
};

} // namespace ryn::test
