/*
 * Checks address ranking, filtering and candidate building on hand-made interface entries, and
 * runs one pass over the real machine's interfaces. entry builds an IP entry from a host text,
 * taking its family from the resulting socket address. linkEntry builds a link-layer entry with no
 * IP address, which must always be skipped.
 */
#include "protocol/udp/local_addresses.h"

#include "protocol/udp/udp_socket.h"
#include "protocol/udp/udp_test_support.h"

#include <QTest>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

using namespace ryn;
using net::InterfaceEntry;

namespace {

InterfaceEntry entry(const QString& name, const char* host, unsigned flags = IFF_UP)
{
    InterfaceEntry result;
    result.name = name;
    result.flags = flags;
    result.address = test::socketAddress(host, 0);
    result.family = result.address.ss_family;
    return result;
}

InterfaceEntry linkEntry(const QString& name)
{
    InterfaceEntry result;
    result.name = name;
    result.flags = IFF_UP;
    // A link-layer family, so usableAddress drops it before reading any address.
    result.family = AF_PACKET;
    result.hardwareAddress = QByteArray::fromHex("020000000001");
    return result;
}

} // namespace

class LocalAddressesTest : public QObject {
    Q_OBJECT

private slots:
    void addressRank_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("interfaceName");
        QTest::addColumn<int>("rank");
        // Rank 0 needs a private IPv4 address on an interface whose name starts with en or eth, as
        // enp3s0 does.
        QTest::newRow("private on en0") << "192.168.1.5" << "en0" << 0;
        QTest::newRow("private on eth0") << "172.16.0.1" << "eth0" << 0;
        QTest::newRow("private on enp3s0") << "10.1.2.3" << "enp3s0" << 0;
        QTest::newRow("global IPv6 wired") << "[2001:db8::1]" << "en0" << 1;
        QTest::newRow("public IPv4") << "203.0.113.5" << "en0" << 2;
        QTest::newRow("172.32 is public") << "172.32.0.1" << "eth0" << 2;
        QTest::newRow("100.63 is public") << "100.63.1.1" << "wlan0" << 2;
        QTest::newRow("global IPv6 wireless") << "[3fff::1]" << "wlan0" << 3;
        // utun3 and wg0 do not count as wired by name, so a private address on them ranks 4, not
        // 0.
        QTest::newRow("private on a tunnel") << "10.8.0.2" << "utun3" << 4;
        QTest::newRow("private on WireGuard") << "10.8.0.2" << "wg0" << 4;
        QTest::newRow("unique-local IPv6") << "[fd00::1]" << "utun3" << 5;
        QTest::newRow("carrier-grade NAT") << "100.80.1.1" << "en5" << 6;
        QTest::newRow("three numbers") << "1.2.3" << "en0" << 6;
    }

    void addressRank()
    {
        QFETCH(QString, address);
        QFETCH(QString, interfaceName);
        QTEST(P2P::addressRank(address, interfaceName), "rank");
    }

    void oneAddressPerFamilyAndInterface()
    {
        const QList<InterfaceEntry> entries = {
            linkEntry(QStringLiteral("en0")),
            entry(QStringLiteral("en0"), "192.168.1.5"),
            entry(QStringLiteral("en0"), "fe80::1"),
            entry(QStringLiteral("en0"), "2001:db8::1"),
            entry(QStringLiteral("en0"), "2001:db8::2"),
        };
        QCOMPARE(P2P::localAddressesFrom(entries), (QStringList{"192.168.1.5", "[2001:db8::1]"}));
    }

    void unusableEntriesAreSkipped()
    {
        QList<InterfaceEntry> entries;
        // Each name here must be rejected by net::isSideInterface, even though its address is a
        // usable private one.
        for (const char* name : {"awdl0", "llw0", "ap1", "bridge100", "vmnet8", "anpi0", "gif0", "stf0", "XHC20",
                                 "docker0", "veth12ab", "br-0f3e", "virbr0", "tap0"})
            entries.append(entry(QString::fromLatin1(name), "192.168.50.1"));
        entries.append(entry(QStringLiteral("lo"), "127.0.0.1", IFF_UP | IFF_LOOPBACK));
        entries.append(entry(QStringLiteral("eth1"), "10.0.0.9", 0)); // down
        // 169.254 and fe80 addresses are link-local and are refused by their text prefix.
        entries.append(entry(QStringLiteral("eth2"), "169.254.3.4"));
        entries.append(entry(QStringLiteral("eth3"), "fe80::9"));
        QVERIFY(P2P::localAddressesFrom(entries).isEmpty());
    }

    void tunnelsAndCaseStayAndSortStably()
    {
        const QList<InterfaceEntry> entries = {
            entry(QStringLiteral("Bridge0"), "10.9.9.9"),   // rank 4: prefixes are case-sensitive
            entry(QStringLiteral("tun0"), "10.8.0.2"),      // rank 4
            entry(QStringLiteral("wg0"), "fd00::5"),        // rank 5
            entry(QStringLiteral("en5"), "100.80.1.1"),     // rank 6
            entry(QStringLiteral("eth0"), "203.0.113.5"),   // rank 2
            entry(QStringLiteral("eth1"), "203.0.113.5"),   // the same text from another interface
            entry(QStringLiteral("wlan0"), "192.168.1.7"),  // rank 4
            entry(QStringLiteral("eth0"), "192.168.1.5"),   // eth0 already gave its IPv4 address
        };
        QCOMPARE(P2P::localAddressesFrom(entries),
                 (QStringList{"203.0.113.5", "10.9.9.9", "10.8.0.2", "192.168.1.7", "[fd00::5]", "100.80.1.1"}));
    }

    void candidates_data()
    {
        QTest::addColumn<bool>("withPublic");
        QTest::addColumn<QStringList>("expected");
        QStringList local;
        // The expected texts already carry :4000, the port that candidatesFor must append.
        for (int i = 1; i <= 12; ++i)
            local.append(QStringLiteral("10.0.0.") + QString::number(i) + QStringLiteral(":4000"));
        // With a public address, it plus seven local ones fill the cap of 8; without one, the
        // first 8 of the 12 local ones are taken.
        QTest::newRow("public first") << true << (QStringList{QStringLiteral("203.0.113.9:5555")} + local.first(7));
        QTest::newRow("local only") << false << local.first(8);
    }

    void candidates()
    {
        QFETCH(bool, withPublic);
        QStringList local;
        for (int i = 1; i <= 12; ++i)
            local.append(QStringLiteral("10.0.0.") + QString::number(i));
        // The public text comes with its own port and must come out unchanged.
        const auto publicAddress = withPublic ? std::optional(QStringLiteral("203.0.113.9:5555")) : std::nullopt;
        QTEST(P2P::candidatesFor(local, 4000, publicAddress), "expected");
    }

    void thisMachinesCandidatesCarryTheSocketPort()
    {
        // Uses the real interfaces, so only the count bound and the port suffix can be checked,
        // not exact addresses.
        const auto socket = UDPSocket::create();
        QVERIFY(socket);
        const QString suffix = u':' + QString::number(socket->port());
        const auto candidates = P2P::localCandidates(*socket, std::nullopt);
        QVERIFY(candidates.size() <= 8);
        for (const QString& candidate : candidates) {
            QVERIFY(candidate.endsWith(suffix));
            // Loopback entries are filtered out, so no 127.x candidate may appear.
            QVERIFY(!candidate.startsWith(u"127."));
        }
    }
};

QTEST_GUILESS_MAIN(LocalAddressesTest)
#include "local_addresses_test.moc"
