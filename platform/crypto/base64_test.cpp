/*
 * Checks decodeBase64 against a table in which each row gives the text, whether it must decode
 * and, if so, the bytes it yields. The rows probe both ways of refusing: the multiple-of-four
 * length check and Qt's abort-on-error decoding.
 */
#include "platform/crypto/base64.h"

#include <QTest>

using namespace ryn::crypto;

class Base64Test : public QObject {
    Q_OBJECT

private slots:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray() << true << QByteArray();
        QTest::newRow("three bytes") << QByteArray("QUJD") << true << QByteArray("ABC");
        QTest::newRow("two padded") << QByteArray("QUI=") << true << QByteArray("AB");
        QTest::newRow("one padded") << QByteArray("QQ==") << true << QByteArray("A");
        // Encoding 32 bytes gives 44 characters ending in one "=", so the decoder must read back
        // exactly what toBase64 writes.
        QTest::newRow("32-byte key") << QByteArray(QByteArray(32, '\x07').toBase64()) << true << QByteArray(32, '\x07');
        // Two characters fail the length check before Qt ever sees them.
        QTest::newRow("missing padding") << QByteArray("QQ") << false << QByteArray();
        QTest::newRow("short padding") << QByteArray("QQ=") << false << QByteArray();
        QTest::newRow("blank inside") << QByteArray("QU JD") << false << QByteArray();
        QTest::newRow("line break") << QByteArray("QQ==\n") << false << QByteArray();
        // Eight characters pass the length check, so Qt's strict mode has to refuse the padding
        // inside; "====" below also depends on it.
        QTest::newRow("padding in the middle") << QByteArray("QQ==QQ==") << false << QByteArray();
        QTest::newRow("url alphabet") << QByteArray("-_-_") << false << QByteArray();
        QTest::newRow("only padding") << QByteArray("====") << false << QByteArray();
    }

    void decode()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const auto decoded = decodeBase64(text);
        QCOMPARE(decoded.has_value(), valid);
        if (valid)
            QCOMPARE(*decoded, bytes);
    }
};

QTEST_GUILESS_MAIN(Base64Test)
#include "base64_test.moc"
