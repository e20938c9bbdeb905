/*
 * Qt data-driven tests for the socket address helpers. Candidate reading is checked against texts
 * that must give nothing: names, bare or scoped IPv6, bracketed or zero-led IPv4, bad ports and
 * control characters. Numeric texts are resolved and then rendered back to the same text. Mapping,
 * comparison, rendering and the private and public checks run against fixed addresses built by
 * test::socketAddress from a host text and a port.
 */
#include "protocol/udp/socket_address.h"

#include "protocol/udp/udp_test_support.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace ryn;

class SocketAddressTest : public QObject {
    Q_OBJECT

private slots:
    // A candidate is an address and a port as a person writes them, or nothing: never split at its
    // last colon, nor with its port's sign or leading zero dropped.
    void candidateEndpoint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // empty: nothing
        QTest::addColumn<int>("port");
        QTest::newRow("IPv4") << "192.0.2.7:40001" << "192.0.2.7" << 40001;
        QTest::newRow("bracketed IPv6") << "[2001:db8::1]:5922" << "2001:db8::1" << 5922;
        QTest::newRow("IPv4 inside IPv6") << "[::ffff:10.1.2.3]:5922" << "::ffff:10.1.2.3" << 5922;
        QTest::newRow("largest port") << "192.0.2.7:65535" << "192.0.2.7" << 65535;
        // The address itself is valid, but brackets are taken only around IPv6, so this text is
        // refused.
        QTest::newRow("IPv4 in brackets") << "[10.200.1.1]:5001" << "" << 0;
        QTest::newRow("port with a leading zero") << "10.200.1.1:05002" << "" << 0;
        QTest::newRow("signed port") << "10.200.1.1:+5003" << "" << 0;
        // Split at its last colon, this would read as fe80::1 port 5000, so the row proves the
        // parser does not split there.
        QTest::newRow("bare IPv6: its last group is no port") << "fe80::1:5000" << "" << 0;
        QTest::newRow("scoped IPv6") << "[fe80::1%lo]:5000" << "" << 0;
        QTest::newRow("octal IPv4") << "010.200.1.1:5000" << "" << 0;
        QTest::newRow("a name") << "pair.example.net:5000" << "" << 0;
        QTest::newRow("port 0") << "192.0.2.7:0" << "" << 0;
        QTest::newRow("empty port") << "192.0.2.7:" << "" << 0;
        QTest::newRow("port 65536") << "192.0.2.7:65536" << "" << 0;
        // The port is too large for any integer type and must be refused rather than wrapped to
        // some port in range.
        QTest::newRow("huge port") << "192.0.2.7:99999999999999999999999" << "" << 0;
        QTest::newRow("negative port") << "192.0.2.7:-5" << "" << 0;
        QTest::newRow("spaces") << "192.0.2.7: 80" << "" << 0;
        QTest::newRow("empty host") << ":5922" << "" << 0;
        QTest::newRow("empty brackets") << "[]:5922" << "" << 0;
        QTest::newRow("no port") << "192.0.2.7" << "" << 0;
        // The resolver would read "192.0.2.7" and send there.
        QTest::newRow("NUL in the host") << QString::fromUtf8("192.0.2.7\0x:40001", 17) << "" << 0;
        // The explicit length keeps the NUL inside the QString; without it, fromUtf8 would stop at
        // the NUL and the row would test something else.
        QTest::newRow("NUL in brackets") << QString::fromUtf8("[::1\0]:40001", 12) << "" << 0;
        QTest::newRow("line feed in the host") << "192.0.2.7\n:40001" << "" << 0;
    }

    void candidateEndpoint()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(int, port);
        const auto read = P2P::candidateEndpoint(text);
        // An empty expected address means nothing should be read, so whether a value came back is
        // checked before the fields are.
        QCOMPARE(read.has_value(), !address.isEmpty());
        if (read) {
            // Comparing by toString means the IPv4-inside-IPv6 row also checks that the address
            // keeps its mapped form.
            QCOMPARE(read->address.toString(), address);
            QCOMPARE(int(read->port), port);
        }
    }

    void resolveNumericTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("family");
        QTest::newRow("IPv4") << "127.0.0.1:5922" << AF_INET;
        QTest::newRow("IPv6") << "[::1]:5922" << AF_INET6;
        // AF_UNSPEC marks the rows for which resolve must return an empty list.
        QTest::newRow("no port") << "127.0.0.1" << AF_UNSPEC;
        QTest::newRow("not an address") << "[zz::zz::zz]:5" << AF_UNSPEC;
        QTest::newRow("an address cut by a NUL") << QString::fromUtf8("3\0 *:5922", 9) << AF_UNSPEC;
        QTest::newRow("port 0") << "127.0.0.1:0" << AF_UNSPEC;
        QTest::newRow("signed port") << "127.0.0.1:+5922" << AF_UNSPEC;
        // Split at its last colon, this would be ::1 port 5922; resolve must refuse it rather than
        // read it that way.
        QTest::newRow("bare IPv6 split at its last colon") << "::1:5922" << AF_UNSPEC;
    }

    void resolveNumericTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, family);
        const auto addresses = P2P::resolve(text);
        if (family == AF_UNSPEC) {
            QVERIFY(addresses.isEmpty());
            return;
        }
        QVERIFY(!addresses.isEmpty());
        // Only the first result is checked, both for its family and for its text.
        QCOMPARE(int(addresses.first().ss_family), family);
        // The round trip holds only if addressText renders the numeric address back exactly as
        // written, brackets included for IPv6.
        QCOMPARE(P2P::addressText(addresses.first()), text);
    }

    void addressText_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QString>("text");
        QTest::newRow("IPv4") << QByteArray("203.0.113.9") << "203.0.113.9:40001";
        // A mapped host must come back as dotted IPv4 text, the form that addressText strips to.
        QTest::newRow("IPv4 seen through a dual-stack socket")
            << QByteArray("::ffff:203.0.113.9") << "203.0.113.9:40001";
        QTest::newRow("IPv6") << QByteArray("2001:db8::9") << "[2001:db8::9]:40001";
    }

    void addressText()
    {
        QFETCH(QByteArray, host);
        // value_or turns a failed render into an empty string, which matches no expected text in
        // the table.
        QTEST(P2P::addressText(test::socketAddress(host.constData(), 40001)).value_or(QString()), "text");
    }

    void unknownFamilyHasNoText()
    {
        sockaddr_storage address{};
        // AF_UNIX has neither the IPv4 nor the IPv6 layout, so addressLength gives 0 and
        // addressText gives nothing.
        address.ss_family = AF_UNIX;
        QVERIFY(!P2P::addressText(address));
        QCOMPARE(P2P::addressLength(address), socklen_t(0));
    }

    void v4Mapped()
    {
        const auto mapped = P2P::v4Mapped(test::socketAddress("192.0.2.1", 4000));
        QCOMPARE(int(mapped.ss_family), AF_INET6);
        // 28 is the IPv6 length, which shows the family really changed.
        QCOMPARE(P2P::addressLength(mapped), socklen_t(28));
        const auto& in = reinterpret_cast<const sockaddr_in6&>(mapped);
        QCOMPARE(ntohs(in.sin6_port), quint16(4000));
        // v4Mapped zero-fills its result, so flow information and scope must come out as zero.
        QCOMPARE(in.sin6_flowinfo, 0u);
        QCOMPARE(in.sin6_scope_id, 0u);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&in.sin6_addr), 16),
                 QByteArray::fromHex("00000000000000000000ffffc0000201"));
        const auto v6 = test::socketAddress("2001:db8::1", 7);
        const auto unchanged = P2P::v4Mapped(v6);
        // Comparing the whole storage with memcmp shows that a non-IPv4 input comes back byte for
        // byte.
        QCOMPARE(std::memcmp(&v6, &unchanged, sizeof v6), 0);
    }

    void sameEndpoint_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<int>("portA");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("portB");
        QTest::addColumn<bool>("same");
        QTest::newRow("IPv4") << QByteArray("192.0.2.1") << 4000 << QByteArray("192.0.2.1") << 4000 << true;
        QTest::newRow("IPv4, other port") << QByteArray("192.0.2.1") << 4000 << QByteArray("192.0.2.1") << 4001 << false;
        QTest::newRow("IPv4, other host") << QByteArray("192.0.2.1") << 4000 << QByteArray("192.0.2.2") << 4000 << false;
        QTest::newRow("IPv6") << QByteArray("2001:db8::1") << 7 << QByteArray("2001:db8::1") << 7 << true;
        QTest::newRow("IPv6, other port") << QByteArray("2001:db8::1") << 7 << QByteArray("2001:db8::1") << 8 << false;
        // A mapped address and its plain IPv4 form differ in family, so they are not the same
        // endpoint.
        QTest::newRow("mapped is not plain IPv4") << QByteArray("::ffff:192.0.2.1") << 4000 << QByteArray("192.0.2.1")
                                                  << 4000 << false;
    }

    void sameEndpoint()
    {
        QFETCH(QByteArray, a);
        QFETCH(int, portA);
        QFETCH(QByteArray, b);
        QFETCH(int, portB);
        const auto first = test::socketAddress(a.constData(), quint16(portA));
        const auto second = test::socketAddress(b.constData(), quint16(portB));
        QTEST(P2P::sameEndpoint(first, second), "same");
        // Both argument orders are checked, so the comparison has to be symmetric.
        QTEST(P2P::sameEndpoint(second, first), "same");
    }

    void sameEndpointIgnoresFlowAndScopeButNotOtherFamilies()
    {
        auto a = test::socketAddress("fe80::1", 9);
        auto b = a;
        reinterpret_cast<sockaddr_in6&>(b).sin6_flowinfo = 5;
        // Only b's flow information and scope change, and the two must still match.
        reinterpret_cast<sockaddr_in6&>(b).sin6_scope_id = 2;
        QVERIFY(P2P::sameEndpoint(a, b));
        sockaddr_storage local{};
        local.ss_family = AF_UNIX;
        // AF_UNIX gives false even against itself, because only IPv4 and IPv6 are compared.
        QVERIFY(!P2P::sameEndpoint(local, local));
    }

    void privateIPv4_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("10/8") << "10.200.1.1" << true;
        QTest::newRow("172.16/12") << "172.31.255.1" << true;
        QTest::newRow("past 172.16/12") << "172.32.0.1" << false;
        QTest::newRow("192.168/16") << "192.168.1.7" << true;
        QTest::newRow("public") << "203.0.113.5" << false;
        // isPrivateIPv4 checks only true IPv4, so a carried private address is false here, while
        // isPublicAddress still counts it as private.
        QTest::newRow("carried in IPv6") << "::ffff:10.0.0.1" << false;
        QTest::newRow("unique local IPv6") << "fd00::1" << false;
        // An empty string gives a null QHostAddress.
        QTest::newRow("null") << "" << false;
    }

    void privateIPv4()
    {
        QFETCH(QString, address);
        QTEST(P2P::isPrivateIPv4(QHostAddress(address)), "isPrivate");
    }

    // Public: reached from beyond its own network. An IPv4 address carried in IPv6 is judged as
    // that IPv4 address.
    void publicAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPublic");
        QTest::newRow("IPv4") << "203.0.113.5" << true;
        QTest::newRow("IPv6") << "2001:db8::7" << true;
        QTest::newRow("public IPv4 mapped") << "::ffff:198.51.100.9" << true;
        QTest::newRow("public IPv4 by NAT64") << "64:ff9b::203.0.113.5" << true;
        QTest::newRow("just below carrier-grade NAT") << "100.63.255.255" << true;
        QTest::newRow("just above carrier-grade NAT") << "100.128.0.0" << true;
        QTest::newRow("last multicast address") << "239.255.255.255" << false;
        QTest::newRow("last unicast block") << "223.255.255.1" << true;
        QTest::newRow("10/8") << "10.200.1.1" << false;
        QTest::newRow("172.16/12") << "172.16.0.1" << false;
        QTest::newRow("192.168/16") << "192.168.1.7" << false;
        QTest::newRow("private IPv4 mapped") << "::ffff:10.1.2.3" << false;
        QTest::newRow("private IPv4 by NAT64") << "64:ff9b::10.1.2.3" << false;
        QTest::newRow("private IPv4 compatible") << "::10.1.2.3" << false;
        QTest::newRow("carrier-grade NAT") << "100.64.0.1" << false;
        QTest::newRow("carrier-grade NAT, last") << "100.127.255.254" << false;
        QTest::newRow("unspecified IPv4") << "0.0.0.0" << false;
        QTest::newRow("this network") << "0.1.2.3" << false;
        QTest::newRow("unspecified IPv6") << "::" << false;
        QTest::newRow("unspecified IPv4 mapped") << "::ffff:0.0.0.0" << false;
        QTest::newRow("IPv4 loopback") << "127.0.0.1" << false;
        QTest::newRow("IPv4 loopback mapped") << "::ffff:127.0.0.1" << false;
        QTest::newRow("IPv6 loopback") << "::1" << false;
        QTest::newRow("IPv4 link-local") << "169.254.1.1" << false;
        QTest::newRow("IPv6 link-local") << "fe80::1" << false;
        QTest::newRow("IPv6 site-local") << "fec0::1" << false;
        QTest::newRow("IPv6 unique-local") << "fd00::7" << false;
        QTest::newRow("IPv4 multicast") << "224.0.0.251" << false;
        QTest::newRow("IPv4 multicast mapped") << "::ffff:239.255.255.250" << false;
        QTest::newRow("IPv6 multicast") << "ff02::1" << false;
        QTest::newRow("broadcast") << "255.255.255.255" << false;
        QTest::newRow("reserved") << "240.0.0.1" << false;
        QTest::newRow("null") << "" << false;
    }

    void publicAddresses()
    {
        QFETCH(QString, address);
        QTEST(P2P::isPublicAddress(QHostAddress(address)), "isPublic");
    }
};

QTEST_GUILESS_MAIN(SocketAddressTest)
#include "socket_address_test.moc"
