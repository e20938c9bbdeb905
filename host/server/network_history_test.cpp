#include "host/server/network_history.h"

#include <QTest>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

} // namespace

class NetworkHistoryTest : public QObject {
    Q_OBJECT

private slots:
    // The networks a peer stands by: an address's /16 and /24, an IPv6 /64's /32 and /48, a
    // relayed caller's name cut at its last two dots (the pairing server's networks and address,
    // widest first); a link, a name without dots or anything else stands by itself.
    void networksOfPeers_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("networks");
        QTest::newRow("IPv4") << "10.77.9.5" << QStringList{"10.77.0.0/16", "10.77.9.0/24"};
        QTest::newRow("IPv6 /64") << "2001:db8:aa:bb::/64" << QStringList{"2001:db8::/32", "2001:db8:aa::/48"};
        QTest::newRow("link-local") << "fe80::/10%eth0" << QStringList{"fe80::/10%eth0"};
        QTest::newRow("IPv6 loopback") << "::1" << QStringList{"::1"};
        QTest::newRow("caller") << "viewer-3fa2c1.9b0e44.a1b2c3d4e5f6"
                                << QStringList{"viewer-3fa2c1", "viewer-3fa2c1.9b0e44"};
        QTest::newRow("caller of one network") << "a.b" << QStringList{"a"};
        QTest::newRow("caller without networks") << "nat" << QStringList{"nat"};
        QTest::newRow("a name that begins with a dot") << ".x" << QStringList{".x"};
    }
    void networksOfPeers()
    {
        QFETCH(QString, peer);
        QFETCH(QStringList, networks);
        QCOMPARE(NetworkHistory::networksOf(peer), networks);
    }

    // A peer stands by the wrong codes of its networks, whoever in them made them: a fresh
    // address of a guessing /24 carries all of them, a fresh /24 of its /16 those of the /16, an
    // address of another /16 none. An hour after a network's last wrong code it is forgotten.
    void aNetworkCarriesItsWrongCodes()
    {
        NetworkHistory history(1h);
        for (int i = 1; i <= 3; ++i)
            history.recordWrongCode(QStringLiteral("10.66.1.%1").arg(i), start.addSecs(i));
        history.recordWrongCode(QStringLiteral("10.66.2.1"), start.addSecs(4));
        QCOMPARE(history.wrongCodes(QStringLiteral("10.66.1.200"), start.addSecs(5)), 4 + 3);
        QCOMPARE(history.wrongCodes(QStringLiteral("10.66.2.200"), start.addSecs(5)), 4 + 1);
        QCOMPARE(history.wrongCodes(QStringLiteral("10.66.3.1"), start.addSecs(5)), 4);
        QCOMPARE(history.wrongCodes(QStringLiteral("10.67.1.1"), start.addSecs(5)), 0);
        QCOMPARE(history.wrongCodes(QStringLiteral("viewer-a.b.c"), start.addSecs(5)), 0);
        history.recordWrongCode(QStringLiteral("viewer-a.b.c"), start.addSecs(5));
        QCOMPARE(history.wrongCodes(QStringLiteral("viewer-a.b.d"), start.addSecs(5)), 2);
        QCOMPARE(history.wrongCodes(QStringLiteral("viewer-a.e.d"), start.addSecs(5)), 1);

        QCOMPARE(history.wrongCodes(QStringLiteral("10.66.1.200"), start.addSecs(3600)), 4 + 3);
        QCOMPARE(history.wrongCodes(QStringLiteral("10.66.1.200"), start.addSecs(3604)), 0);
        QCOMPARE(history.wrongCodes(QStringLiteral("viewer-a.b.d"), start.addSecs(3604)), 2);
        // Counting again after forgetting starts from nothing.
        history.recordWrongCode(QStringLiteral("10.66.1.1"), start.addSecs(3610));
        QCOMPARE(history.wrongCodes(QStringLiteral("10.66.1.200"), start.addSecs(3610)), 2);
    }
};

QTEST_GUILESS_MAIN(NetworkHistoryTest)
#include "network_history_test.moc"
