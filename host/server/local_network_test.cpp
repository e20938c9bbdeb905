/*
 * Table-driven tests of the direct-connection filter. Each row gives a raw peer text and the
 * expected verdict, both with direct LAN connections allowed and with them off. The test then
 * checks that `refusalOf` names the matching reason in each mode. A separate test pins down how
 * `peerAddressText` strips scopes and mapped prefixes from text and from `QHostAddress`.
 */
#include "host/server/local_network.h"

#include <QTest>

using namespace ryn;

class LocalNetworkTest : public QObject {
    Q_OBJECT

private slots:
    void filter_data()
    {
        QTest::addColumn<QString>("peer");
        // `withLAN` is the expected verdict with direct LAN connections allowed, and `withoutLAN`
        // the verdict with them off.
        QTest::addColumn<bool>("withLAN");
        QTest::addColumn<bool>("withoutLAN");
        QTest::newRow("loopback") << "127.0.0.1" << true << true;
        QTest::newRow("loopback v6") << "::1" << true << true;
        // Only the two exact loopback texts pass, not the rest of 127/8.
        QTest::newRow("other loopback address") << "127.0.0.2" << false << false;
        QTest::newRow("192.168") << "192.168.1.5" << true << false;
        QTest::newRow("10/8") << "10.0.0.1" << true << false;
        QTest::newRow("172.16") << "172.16.0.1" << true << false;
        QTest::newRow("172.31") << "172.31.255.255" << true << false;
        QTest::newRow("link-local v4") << "169.254.1.1" << true << false;
        // 172.32 lies just past the accepted second numbers 16 to 31.
        QTest::newRow("172.32") << "172.32.0.1" << false << false;
        QTest::newRow("192.169") << "192.169.0.1" << false << false;
        QTest::newRow("public v4") << "8.8.8.8" << false << false;
        QTest::newRow("mapped") << "::ffff:192.168.1.5" << true << false;
        QTest::newRow("mapped upper case") << "::FFFF:10.1.2.3" << true << false;
        QTest::newRow("mapped public") << "::ffff:8.8.8.8" << false << false;
        // The mapped prefix is stripped before filtering, so this reaches the loopback check and
        // passes with the switch off.
        QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << true << true;
        // After the scope is cut, "fe80::1" matches the link-local prefix.
        QTest::newRow("scoped link-local") << "fe80::1%en0" << true << false;
        QTest::newRow("unique local upper case") << "FD00::1" << true << false;
        QTest::newRow("unique local fc") << "fc12::7" << true << false;
        // This address starts with none of the accepted IPv6 prefixes, so it is refused.
        QTest::newRow("documentation v6") << "2001:db8::1" << false << false;
        // Empty text gives no numbers and no prefix, so it is refused both ways.
        QTest::newRow("empty") << "" << false << false;
    }
    void filter()
    {
        QFETCH(QString, peer);
        QFETCH(bool, withLAN);
        QFETCH(bool, withoutLAN);
        // Each row goes through `peerAddressText` first, so the mapped and scoped rows test the
        // normalising and the filter together.
        const QString text = LocalNetwork::peerAddressText(peer);
        QCOMPARE(LocalNetwork::isLocalNetworkAddress(text, true), withLAN);
        QCOMPARE(LocalNetwork::isLocalNetworkAddress(text, false), withoutLAN);
        // The switch names the cause whenever it is off, also for a peer outside the local network.
        using Refusal = LocalNetwork::Refusal;
        // With the switch on, a refused peer is `outside`; with it off, any refused peer is
        // `directOff`.
        QVERIFY(LocalNetwork::refusalOf(text, true) == (withLAN ? std::nullopt : std::optional(Refusal::outside)));
        QVERIFY(LocalNetwork::refusalOf(text, false) == (withoutLAN ? std::nullopt : std::optional(Refusal::directOff)));
    }

    void addressText()
    {
        QCOMPARE(LocalNetwork::peerAddressText(QStringLiteral("fe80::1%en0")), QStringLiteral("fe80::1"));
        QCOMPARE(LocalNetwork::peerAddressText(QStringLiteral("::ffff:192.168.1.5")), QStringLiteral("192.168.1.5"));
        // `peerAddressText` keeps the case as given; only the filter lowercases.
        QCOMPARE(LocalNetwork::peerAddressText(QStringLiteral("FE80::A")), QStringLiteral("FE80::A"));
        QCOMPARE(LocalNetwork::peerAddressText(QHostAddress()), QString());
        // A mapped `QHostAddress` comes out as its plain IPv4 text.
        QCOMPARE(LocalNetwork::peerAddressText(QHostAddress(QStringLiteral("::ffff:10.0.0.9"))), QStringLiteral("10.0.0.9"));
    }
};

QTEST_GUILESS_MAIN(LocalNetworkTest)
#include "local_network_test.moc"
