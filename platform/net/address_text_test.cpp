#include "platform/net/address_text.h"

#include <QTest>

using ryn::net::addressFromText;

class AddressTextTest : public QObject {
    Q_OBJECT

private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // empty: none
        QTest::newRow("IPv4") << "203.0.113.5" << "203.0.113.5";
        QTest::newRow("IPv6") << "2001:db8::7" << "2001:db8::7";
        QTest::newRow("a name") << "somewhere" << "";
        QTest::newRow("nothing") << "" << "";
        // Qt alone reads these as the address before the NUL.
        QTest::newRow("NUL after a number") << QString::fromUtf8("3\0 *", 4) << "";
        QTest::newRow("NUL after an IPv4 address") << QString::fromUtf8("203.0.113.5\0", 12) << "";
        QTest::newRow("NUL inside an IPv6 address") << QString::fromUtf8("2001:db8::7\0:1", 14) << "";
        QTest::newRow("tab") << "203.0.113.5\t" << "";
    }

    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        const QHostAddress read = addressFromText(text);
        QCOMPARE(read.isNull() ? QString() : read.toString(), address);
    }
};

QTEST_APPLESS_MAIN(AddressTextTest)
#include "address_text_test.moc"
