#include "host/server/local_network.h"

#include "host/server/guessing_guard.h"

#include <QTest>

using namespace ryn;

class LocalNetworkTest : public QObject {
    Q_OBJECT

private slots:
    void filter_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("withLAN");
        QTest::addColumn<bool>("withoutLAN");
        QTest::newRow("loopback") << "127.0.0.1" << true << true;
        QTest::newRow("loopback v6") << "::1" << true << true;
        QTest::newRow("other loopback address") << "127.0.0.2" << false << false;
        QTest::newRow("192.168") << "192.168.1.5" << true << false;
        QTest::newRow("10/8") << "10.0.0.1" << true << false;
        QTest::newRow("172.16") << "172.16.0.1" << true << false;
        QTest::newRow("172.31") << "172.31.255.255" << true << false;
        QTest::newRow("link-local v4") << "169.254.1.1" << true << false;
        QTest::newRow("172.32") << "172.32.0.1" << false << false;
        QTest::newRow("192.169") << "192.169.0.1" << false << false;
        QTest::newRow("public v4") << "8.8.8.8" << false << false;
        QTest::newRow("mapped") << "::ffff:192.168.1.5" << true << false;
        QTest::newRow("mapped upper case") << "::FFFF:10.1.2.3" << true << false;
        QTest::newRow("mapped public") << "::ffff:8.8.8.8" << false << false;
        QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << true << true;
        QTest::newRow("scoped link-local") << "fe80::1%en0" << true << false;
        QTest::newRow("unique local upper case") << "FD00::1" << true << false;
        QTest::newRow("unique local fc") << "fc12::7" << true << false;
        QTest::newRow("documentation v6") << "2001:db8::1" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void filter()
    {
        QFETCH(QString, peer);
        QFETCH(bool, withLAN);
        QFETCH(bool, withoutLAN);
        const QString text = LocalNetwork::peerAddressText(peer);
        QCOMPARE(LocalNetwork::isLocalNetworkAddress(text, true), withLAN);
        QCOMPARE(LocalNetwork::isLocalNetworkAddress(text, false), withoutLAN);
        // The switch names the cause whenever it is off, also for a peer outside the local network.
        using Refusal = LocalNetwork::Refusal;
        QVERIFY(LocalNetwork::refusalOf(text, true) == (withLAN ? std::nullopt : std::optional(Refusal::outside)));
        QVERIFY(LocalNetwork::refusalOf(text, false) == (withoutLAN ? std::nullopt : std::optional(Refusal::directOff)));
    }

    void addressText()
    {
        QCOMPARE(LocalNetwork::peerAddressText(QStringLiteral("fe80::1%en0")), QStringLiteral("fe80::1"));
        QCOMPARE(LocalNetwork::peerAddressText(QStringLiteral("::ffff:192.168.1.5")), QStringLiteral("192.168.1.5"));
        QCOMPARE(LocalNetwork::peerAddressText(QStringLiteral("FE80::A")), QStringLiteral("FE80::A"));
        QCOMPARE(LocalNetwork::peerAddressText(QHostAddress()), QString());
        QCOMPARE(LocalNetwork::peerAddressText(QHostAddress(QStringLiteral("::ffff:10.0.0.9"))), QStringLiteral("10.0.0.9"));
    }

    // A machine's IPv6 addresses of one /64 count as one peer; link-local ones, whose /64 the whole
    // link shares, and every other address count each by itself.
    void shares_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("share");
        QTest::newRow("v4") << "10.0.0.7" << "10.0.0.7";
        QTest::newRow("mapped v4") << "::ffff:192.168.1.5" << "192.168.1.5";
        QTest::newRow("loopback v6") << "::1" << "::1";
        QTest::newRow("unique local") << "fd00:1:2:3:aaaa:bbbb:cccc:dddd" << "fd00:1:2:3::/64";
        QTest::newRow("unique local, same /64") << "fd00:1:2:3::9" << "fd00:1:2:3::/64";
        QTest::newRow("unique local, next /64") << "fd00:1:2:4::9" << "fd00:1:2:4::/64";
        QTest::newRow("link-local") << "fe80::1:2" << "fe80::1:2";
    }
    void shares()
    {
        QFETCH(QString, address);
        QFETCH(QString, share);
        QCOMPARE(LocalNetwork::shareOf(QHostAddress(address)), share);
    }

    // Eight addresses of one /64 are one peer for the lock-out too: the fifth wrong code among
    // them locks out every address of the /64, and none of the next /64.
    void eightAddressesOfOneSlash64AreOnePeer()
    {
        QStringList addresses;
        for (int i = 0; i < 8; ++i)
            addresses << QStringLiteral("2001:db8:5:6:%1::%2").arg(0x1000 * (i + 1), 0, 16).arg(i + 1, 0, 16);
        GuessingGuard guard;
        const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
        for (int i = 0; i < GuessingGuard::lockAfter; ++i)
            QCOMPARE(guard.recordWrongCode(LocalNetwork::shareOf(QHostAddress(addresses[i])), now).count, i + 1);
        for (const QString& address : addresses)
            QVERIFY(guard.isLockedOut(LocalNetwork::shareOf(QHostAddress(address)), now));
        QVERIFY(!guard.isLockedOut(LocalNetwork::shareOf(QHostAddress(QStringLiteral("2001:db8:5:7::1"))), now));
    }
};

QTEST_GUILESS_MAIN(LocalNetworkTest)
#include "local_network_test.moc"
