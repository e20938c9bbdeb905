/*
 * Table-driven tests feed each text through addressFromText, through dialledAddress, and through
 * splitHostPort followed by addressFromText on the host, then compare the written results. A
 * second table checks endsInNumber. The endpoint column rebuilds "host:port" from the split,
 * bracketing an IPv6 host, so one row shows whether the split and the strict reading together
 * accept the text.
 */
#include "platform/net/address_text.h"
#include "platform/net/host_port.h"

#include <QTest>

using ryn::net::addressFromText;
using ryn::net::dialledAddress;
using ryn::net::endsInNumber;
using ryn::net::splitHostPort;

class AddressTextTest : public QObject {
    Q_OBJECT

private slots:
    // Each text as read from outside, as read from a person who wrote it to be dialled, and as the
    // host of a written "host[:port]": the address (with its port), or empty for none.
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("dialled");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("IPv4") << "203.0.113.5" << "203.0.113.5" << "203.0.113.5" << "203.0.113.5";
        QTest::newRow("IPv6") << "2001:db8::7" << "2001:db8::7" << "2001:db8::7" << "2001:db8::7";
        QTest::newRow("IPv6 in capitals") << "2001:DB8::7" << "2001:db8::7" << "2001:db8::7" << "2001:db8::7";
        QTest::newRow("IPv6 unspecified") << "::" << "::" << "::" << "::";
        QTest::newRow("IPv4 inside IPv6")
            << "::ffff:192.0.2.1" << "::ffff:192.0.2.1" << "::ffff:192.0.2.1" << "::ffff:192.0.2.1";
        // QHostAddress writes the embedded IPv4 part back as two hexadecimal groups, so the NAT64
        // text returns as 64:ff9b::cb00:7105.
        QTest::newRow("NAT64") << "64:ff9b::203.0.113.5" << "64:ff9b::cb00:7105" << "64:ff9b::cb00:7105"
                               << "64:ff9b::cb00:7105";
        QTest::newRow("IPv4 and port") << "203.0.113.5:4711" << "" << "" << "203.0.113.5:4711";
        // Brackets without a port: the split yields the bare host, and with no port the endpoint
        // is written back without brackets.
        QTest::newRow("bracketed IPv6") << "[2001:db8::7]" << "" << "" << "2001:db8::7";
        QTest::newRow("bracketed IPv6 and port") << "[2001:db8::7]:4711" << "" << "" << "[2001:db8::7]:4711";
        QTest::newRow("bracketed IPv4 inside IPv6 and port")
            << "[::ffff:192.0.2.1]:80" << "" << "" << "[::ffff:192.0.2.1]:80";
        QTest::newRow("a name") << "somewhere" << "" << "" << "";
        QTest::newRow("a name and port") << "somewhere:80" << "" << "" << "";
        QTest::newRow("nothing") << "" << "" << "" << "";
        // Qt alone reads these as the address before the NUL.
        QTest::newRow("NUL after a number") << QString::fromUtf8("3\0 *", 4) << "" << "" << "";
        QTest::newRow("NUL after an IPv4 address") << QString::fromUtf8("203.0.113.5\0", 12) << "" << "" << "";
        QTest::newRow("NUL inside an IPv6 address") << QString::fromUtf8("2001:db8::7\0:1", 14) << "" << "" << "";
        QTest::newRow("NUL before a port") << QString::fromUtf8("203.0.113.5\0:80", 15) << "" << "" << "";
        QTest::newRow("tab") << "203.0.113.5\t" << "" << "" << "";
        // IPv4's other forms, which Qt and the resolver read as another address and a person as none.
        QTest::newRow("zeros") << "0.0.0.0" << "0.0.0.0" << "0.0.0.0" << "0.0.0.0";
        QTest::newRow("octal") << "017.0.0.1" << "" << "" << "";
        QTest::newRow("octal, each number") << "010.200.001.001" << "" << "" << "";
        QTest::newRow("octal, first number") << "011.1.2.3" << "" << "" << "";
        QTest::newRow("octal and port") << "011.1.2.3:80" << "" << "" << "";
        QTest::newRow("octal inside IPv6") << "::ffff:010.0.0.1" << "" << "" << "";
        QTest::newRow("leading zero of a zero") << "127.0.0.00" << "" << "" << "";
        QTest::newRow("hexadecimal") << "0x7f.1" << "" << "" << "";
        QTest::newRow("three numbers") << "10.200.257" << "" << "" << "";
        QTest::newRow("two numbers") << "3.5" << "" << "" << "";
        QTest::newRow("one number") << "2130706433" << "" << "" << "";
        QTest::newRow("one number of seven digits") << "2200001" << "" << "" << "";
        QTest::newRow("five numbers") << "1.2.3.4.5" << "" << "" << "";
        QTest::newRow("a dot after") << "1.2.3.4." << "" << "" << "";
        QTest::newRow("past 255") << "256.0.0.1" << "" << "" << "";
        QTest::newRow("blank after") << "192.0.2.1 " << "" << "" << "";
        // IPv6 in forms beyond the system's reader.
        QTest::newRow("signed group") << "+01:db6::b" << "" << "" << "";
        QTest::newRow("signed group of zero") << "+0::f" << "" << "" << "";
        QTest::newRow("signed group, bracketed and port") << "[+0::f]:80" << "" << "" << "";
        QTest::newRow("a group of five digits") << "12345::1" << "" << "" << "";
        QTest::newRow("nine groups") << "1:2:3:4:5:6:7:8:9" << "" << "" << "";
        QTest::newRow("two double colons") << "1::2::3" << "" << "" << "";
        // A scope: never in an address from outside, an interface of this machine for a person.
        QTest::newRow("scope of an interface here") << "fe80::1%lo" << "" << "fe80::1%lo" << "";
        // Interface index 1 must exist on the machine running the test for the dialled column to
        // hold.
        QTest::newRow("scope by its number") << "fe80::1%1" << "" << "fe80::1%1" << "";
        QTest::newRow("scope of no interface") << "fe80::1%a b" << "" << "" << "";
        // The split gives the host "fe80::1%lo", which addressFromText refuses for its scope, so
        // there is no endpoint.
        QTest::newRow("scope, bracketed and port") << "[fe80::1%lo]:80" << "" << "" << "";
        QTest::newRow("empty scope") << "fe80::1%" << "" << "" << "";
        QTest::newRow("scope on IPv4") << "192.0.2.1%lo" << "" << "" << "";
        // The kernel reads a name up to a ':' as an alias of the interface before it: a scope is an
        // interface's whole name or none. "::%lo::%" is the host of "[::%lo::%]".
        QTest::newRow("scope of an interface's alias") << "fe80::1%lo:x" << "" << "" << "";
        // The dialled reading splits at the first '%', giving "::" with scope "lo::%". The kernel
        // may find lo for that name, but the whole name differs, so it is refused.
        QTest::newRow("scope holding colons") << "::%lo::%" << "" << "" << "";
        QTest::newRow("scope holding colons, bracketed") << "[::%lo::%]" << "" << "" << "";
        // toLocal8Bit keeps the NUL, so the written name "lo\0x" differs from the kernel's "lo"
        // even when the lookup finds lo.
        QTest::newRow("scope of an interface's name and more") << QString::fromUtf8("fe80::1%lo\0x", 12) << "" << ""
                                                                << "";
        // What is around the host.
        QTest::newRow("IPv4 in brackets") << "[203.0.113.5]:80" << "" << "" << "";
        QTest::newRow("largest port") << "203.0.113.5:65535" << "" << "" << "203.0.113.5:65535";
        QTest::newRow("port too large") << "203.0.113.5:65536" << "" << "" << "";
        // Nine characters are past the five-digit limit, whatever their value.
        QTest::newRow("port of many digits") << "203.0.113.5:000000080" << "" << "" << "";
        QTest::newRow("signed port") << "203.0.113.5:+80" << "" << "" << "";
        QTest::newRow("port with a leading zero") << "10.200.1.1:05002" << "" << "" << "";
        // "0" is a single digit, so the leading-zero rule does not apply to it.
        QTest::newRow("port 0") << "203.0.113.5:0" << "" << "" << "203.0.113.5:0";
        // More than one colon without brackets: an IPv6 address alone, its last group no port.
        QTest::newRow("bare IPv6 ending in what reads as a port")
            << "2001:db8::1:5000" << "2001:db8::1:5000" << "2001:db8::1:5000" << "2001:db8::1:5000";
        // An empty port text fails portOf, which fails the whole split.
        QTest::newRow("colon and no port") << "203.0.113.5:" << "" << "" << "";
        QTest::newRow("unclosed bracket") << "[2001:db8::7:80" << "" << "" << "";
        QTest::newRow("more after the brackets") << "[2001:db8::7]x" << "" << "" << "";
        QTest::newRow("empty brackets") << "[]:80" << "" << "" << "";
    }

    void addresses()
    {
        QFETCH(QString, text);
        // A null address becomes an empty text, matching the table's "" for no address.
        const auto written = [](const QHostAddress& read) { return read.isNull() ? QString() : read.toString(); };
        QTEST(written(addressFromText(text)), "address");
        QTEST(written(dialledAddress(text)), "dialled");
        const auto split = splitHostPort(text);
        // A failed split counts as no address, the same as a host that addressFromText refuses.
        const QString host = written(split ? addressFromText(split->host) : QHostAddress());
        // When the split failed, host is empty, so contains is false and split is never
        // dereferenced; the emptiness test on the next line guards it the same way.
        const bool bracket = host.contains(u':') && split->port;
        // For example, "[2001:db8::7]:4711" splits to host 2001:db8::7 and port 4711 and is
        // written back as "[2001:db8::7]:4711". A host without a port is written alone.
        const QString endpoint = host.isEmpty() || !split->port
                                     ? host
                                     : (bracket ? u'[' + host + u']' : host) + u':' + QString::number(*split->port);
        QTEST(endpoint, "endpoint");
    }

    void namesEndingInANumber_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("number");
        QTest::newRow("decimal") << "3.5" << true;
        QTest::newRow("hexadecimal") << "1.0x7f" << true;
        // A bare "0x" counts, since the pattern allows no hex digits after it.
        QTest::newRow("bare 0x") << "desk.0x" << true;
        QTest::newRow("trailing dot") << "10.0.0.1." << true;
        QTest::newRow("one number") << "2130706433" << true;
        QTest::newRow("a name") << "desk.local" << false;
        // Only the last label is looked at, and "net" is letters.
        QTest::newRow("digits then letters") << "1e100.net" << false;
        // "5a" is neither all digits nor "0x" followed by hex digits.
        QTest::newRow("a label of letters and digits") << "desk.5a" << false;
    }

    void namesEndingInANumber()
    {
        QFETCH(QString, name);
        QTEST(endsInNumber(name), "number");
    }
};

// No application object is built, since these tests need none.
QTEST_APPLESS_MAIN(AddressTextTest)
#include "address_text_test.moc"
