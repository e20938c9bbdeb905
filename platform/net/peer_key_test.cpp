/*
 * Table tests of peerKeyOf and networksOf. Each row is an address text, parsed by QHostAddress,
 * and the key or network list it must give. The rows pair addresses that must share a key with
 * ones that must not, and cover IPv4 carried inside IPv6, link-local scopes, loopback and the null
 * address.
 */
#include "platform/net/peer_key.h"

#include <QTest>

using namespace ryn::net;

class PeerKeyTest : public QObject {
    Q_OBJECT

private slots:
    // A machine's IPv6 addresses of one /64 count as one peer, and its link-local ones as one per
    // interface; every other address counts by itself.
    void peerKeys_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::newRow("v4") << "10.0.0.7" << "10.0.0.7";
        QTest::newRow("mapped v4") << "::ffff:192.168.1.5" << "192.168.1.5";
        QTest::newRow("NAT64 v4") << "64:ff9b::198.51.100.7" << "198.51.100.7";
        // Two NAT64 addresses of the same /64 still get separate keys, since each carries its own
        // IPv4 address.
        QTest::newRow("NAT64 v4, another of the /64") << "64:ff9b::203.0.113.9" << "203.0.113.9";
        QTest::newRow("compatible v4") << "::198.51.100.7" << "198.51.100.7";
        QTest::newRow("compatible v4, another of the /64") << "::203.0.113.9" << "203.0.113.9";
        // The fifth group is 1, so the address lies outside 64:ff9b::/96 and is keyed by its /64.
        QTest::newRow("outside the NAT64 /96") << "64:ff9b:0:0:1::7" << "64:ff9b::/64";
        QTest::newRow("loopback v6") << "::1" << "::1";
        // Qt reads "::" as 0.0.0.0 where asked for an IPv4 address.
        QTest::newRow("unspecified v6") << "::" << "::/64";
        QTest::newRow("unique local") << "fd00:1:2:3:aaaa:bbbb:cccc:dddd" << "fd00:1:2:3::/64";
        QTest::newRow("unique local, same /64") << "fd00:1:2:3::9" << "fd00:1:2:3::/64";
        QTest::newRow("unique local, next /64") << "fd00:1:2:4::9" << "fd00:1:2:4::/64";
        QTest::newRow("global") << "2001:db8:aa:bb:1:2:3:4" << "2001:db8:aa:bb::/64";
        // No scope is given, so the key ends in a bare '%'.
        QTest::newRow("link-local") << "fe80::1:2" << "fe80::/10%";
        QTest::newRow("link-local with a scope") << "fe80::1:2%eth0" << "fe80::/10%eth0";
        QTest::newRow("link-local, another of the link") << "fe80::77:1%eth0" << "fe80::/10%eth0";
        QTest::newRow("link-local, another link") << "fe80::1:2%eth1" << "fe80::/10%eth1";
        // isLinkLocal covers all of fe80::/10, so a febf:: address also keys by its interface.
        QTest::newRow("link-local, outside fe80::/64") << "febf::1%eth0" << "fe80::/10%eth0";
        // An empty text makes a null QHostAddress, which is neither IPv4 nor IPv6.
        QTest::newRow("null") << "" << "";
    }
    void peerKeys()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        QCOMPARE(peerKeyOf(QHostAddress(address)), key);
    }

    // The networks a holder of many addresses spreads them over: an IPv4 /16 and /24, an IPv6
    // provider's /32 and site's /48; none beyond the peer for a link.
    void networks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("networks");
        QTest::newRow("v4") << "10.77.9.5" << QStringList{"10.77.0.0/16", "10.77.9.0/24"};
        QTest::newRow("mapped v4") << "::ffff:192.168.1.5" << QStringList{"192.168.0.0/16", "192.168.1.0/24"};
        QTest::newRow("NAT64 v4") << "64:ff9b::198.51.100.7" << QStringList{"198.51.0.0/16", "198.51.100.0/24"};
        QTest::newRow("compatible v4") << "::198.51.100.7" << QStringList{"198.51.0.0/16", "198.51.100.0/24"};
        QTest::newRow("global v6") << "2001:db8:aa:bb:1:2:3:4" << QStringList{"2001:db8::/32", "2001:db8:aa::/48"};
        // The third group is zero, so the /32 and the /48 print alike apart from their lengths.
        QTest::newRow("unique local") << "fd00:77:0:1::9" << QStringList{"fd00:77::/32", "fd00:77::/48"};
        QTest::newRow("link-local") << "fe80::1:2%eth0" << QStringList{};
        QTest::newRow("loopback v6") << "::1" << QStringList{};
        QTest::newRow("null") << "" << QStringList{};
    }
    void networks()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, networks);
        QCOMPARE(networksOf(QHostAddress(address)), networks);
    }
};

QTEST_GUILESS_MAIN(PeerKeyTest)
#include "peer_key_test.moc"
