#include "platform/net/address_text.h"

#include <QTest>

using ryn::net::addressFromText;
using ryn::net::dialledAddress;
using ryn::net::endsInNumber;

class AddressTextTest : public QObject {
    Q_OBJECT

private slots:
    // Each text as read from outside and as read from a person who wrote it to be dialled: the
    // address, or empty for none.
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("dialled");
        QTest::newRow("IPv4") << "203.0.113.5" << "203.0.113.5" << "203.0.113.5";
        QTest::newRow("IPv6") << "2001:db8::7" << "2001:db8::7" << "2001:db8::7";
        QTest::newRow("a name") << "somewhere" << "" << "";
        QTest::newRow("nothing") << "" << "" << "";
        // Qt alone reads these as the address before the NUL.
        QTest::newRow("NUL after a number") << QString::fromUtf8("3\0 *", 4) << "" << "";
        QTest::newRow("NUL after an IPv4 address") << QString::fromUtf8("203.0.113.5\0", 12) << "" << "";
        QTest::newRow("NUL inside an IPv6 address") << QString::fromUtf8("2001:db8::7\0:1", 14) << "" << "";
        QTest::newRow("tab") << "203.0.113.5\t" << "" << "";
        // IPv4's other forms, which a person reads as another address or none.
        QTest::newRow("zeros") << "0.0.0.0" << "0.0.0.0" << "0.0.0.0";
        QTest::newRow("octal") << "017.0.0.1" << "15.0.0.1" << "";
        QTest::newRow("leading zero of a zero") << "127.0.0.00" << "127.0.0.0" << "";
        QTest::newRow("hexadecimal") << "0x7f.1" << "127.0.0.1" << "";
        QTest::newRow("two numbers") << "3.5" << "3.0.0.5" << "";
        QTest::newRow("one number") << "2130706433" << "127.0.0.1" << "";
        QTest::newRow("blank after") << "192.0.2.1 " << "192.0.2.1" << "";
        QTest::newRow("IPv4 inside IPv6") << "::ffff:192.0.2.1" << "::ffff:192.0.2.1" << "::ffff:192.0.2.1";
        // A scope: any text for Qt, an interface of this machine for a person.
        QTest::newRow("scope of an interface here") << "fe80::1%lo" << "fe80::1%lo" << "fe80::1%lo";
        QTest::newRow("scope by its number") << "fe80::1%1" << "fe80::1%1" << "fe80::1%1";
        QTest::newRow("scope of no interface") << "fe80::1%a b" << "fe80::1%a b" << "";
        QTest::newRow("empty scope") << "fe80::1%" << "fe80::1" << "";
    }

    void addresses()
    {
        QFETCH(QString, text);
        const auto written = [](const QHostAddress& read) { return read.isNull() ? QString() : read.toString(); };
        QTEST(written(addressFromText(text)), "address");
        QTEST(written(dialledAddress(text)), "dialled");
    }

    void namesEndingInANumber_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("number");
        QTest::newRow("decimal") << "3.5" << true;
        QTest::newRow("hexadecimal") << "1.0x7f" << true;
        QTest::newRow("bare 0x") << "desk.0x" << true;
        QTest::newRow("trailing dot") << "10.0.0.1." << true;
        QTest::newRow("one number") << "2130706433" << true;
        QTest::newRow("a name") << "desk.local" << false;
        QTest::newRow("digits then letters") << "1e100.net" << false;
        QTest::newRow("a label of letters and digits") << "desk.5a" << false;
    }

    void namesEndingInANumber()
    {
        QFETCH(QString, name);
        QTEST(endsInNumber(name), "number");
    }
};

QTEST_APPLESS_MAIN(AddressTextTest)
#include "address_text_test.moc"
