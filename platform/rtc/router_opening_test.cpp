/*
 * Checks the two halves of router_opening. The first half is table-driven: each row of
 * readCandidate_data is one candidate line, and readCandidate must parse it into an address, a
 * port, whether it came from behind a router, and a base port, or reject it. The second half binds
 * two UDP sockets on loopback and calls openRouterToward from the sender's port. It then reads the
 * arriving datagram's source port to prove the opening left from that socket.
 */
#include "platform/rtc/router_opening.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ryn::rtc;

class RouterOpeningTest : public QObject {
    Q_OBJECT

private slots:
    // Where a candidate line lies, whether a router in front of its side handed it out, and the
    // socket it was found for.
    void readCandidate_data()
    {
        // The column order must match the order in which each newRow streams its values, since
        // QFETCH reads them back by name and type.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("behindRouter");
        QTest::addColumn<int>("basePort");
        // A host candidate is not behind a router, and with no raddr or rport its base port stays
        // 0.
        QTest::newRow("host") << QStringLiteral("candidate:1 1 udp 2113937151 10.1.0.2 47887 typ host generation 0") << true
                              << QStringLiteral("10.1.0.2") << 47887 << false << 0;
        // Server reflexive counts as behind a router, and rport 40000 becomes the base port of the
        // socket it was found for.
        QTest::newRow("server reflexive")
            << QStringLiteral("candidate:2 1 UDP 1677729535 203.0.113.1 47887 typ srflx raddr 10.1.0.2 rport 40000") << true
            << QStringLiteral("203.0.113.1") << 47887 << true << 40000;
        // Peer reflexive also counts as behind a router, but without rport the base port is 0.
        QTest::newRow("peer reflexive") << QStringLiteral("candidate:3 1 udp 1 198.51.100.1 5000 typ prflx") << true
                                        << QStringLiteral("198.51.100.1") << 5000 << true << 0;
        // Behind-router holds only for UDP: the same srflx type over TCP gives false.
        QTest::newRow("reflexive over TCP") << QStringLiteral("candidate:4 1 tcp 1 203.0.113.1 9 typ srflx tcptype active")
                                            << true << QStringLiteral("203.0.113.1") << 9 << false << 0;
        // An rport of 70000 does not fit a port, so only the base port drops to 0 while the line
        // itself is still read.
        QTest::newRow("a base port out of range")
            << QStringLiteral("candidate:2 1 udp 1 203.0.113.1 47887 typ srflx raddr 10.1.0.2 rport 70000") << true
            << QStringLiteral("203.0.113.1") << 47887 << true << 0;
        // A relayed candidate is read but is not treated as behind a router.
        QTest::newRow("relayed") << QStringLiteral("candidate:5 1 udp 1 203.0.113.9 3478 typ relay") << true
                                 << QStringLiteral("203.0.113.9") << 3478 << false << 0;
        // Unlike a bad base port, a candidate port of 0 rejects the whole line.
        QTest::newRow("port zero") << QStringLiteral("candidate:6 1 udp 1 203.0.113.1 0 typ srflx") << false << QString()
                                   << 0 << false << 0;
        // 65536 is one past the largest 16-bit port, so the line is rejected.
        QTest::newRow("port too large") << QStringLiteral("candidate:6 1 udp 1 203.0.113.1 65536 typ srflx") << false
                                        << QString() << 0 << false << 0;
        // Without the "typ" keyword there is no type, and the line is not read.
        QTest::newRow("no typ") << QStringLiteral("candidate:7 1 udp 1 203.0.113.1 9 kind srflx") << false << QString() << 0
                                << false << 0;
        // A line that ends before its port is rejected.
        QTest::newRow("cut short") << QStringLiteral("candidate:8 1 udp 1 203.0.113.1") << false << QString() << 0 << false << 0;
        QTest::newRow("empty") << QString() << false << QString() << 0 << false << 0;
    }
    void readCandidate()
    {
        QFETCH(QString, line);
        QFETCH(bool, read);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, behindRouter);
        QFETCH(int, basePort);
        // An empty optional means the line was rejected, so only rows whose "read" column is true
        // go on to compare fields.
        const auto where = ryn::rtc::readCandidate(line);
        QCOMPARE(where.has_value(), read);
        if (!where)
            return;
        QCOMPARE(where->address, address);
        // The port fields are cast to int because the columns are int, and QCOMPARE needs both
        // sides of one type.
        QCOMPARE(int(where->port), port);
        QCOMPARE(where->behindRouter(), behindRouter);
        QCOMPARE(int(where->basePort), basePort);
    }

    // The opening leaves from the socket on the port and from no other, and only two routers far:
    // on loopback it arrives, empty.
    void openingLeavesFromTheSocketOnThePort()
    {
        const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
        QVERIFY(sender >= 0 && receiver >= 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // sin_port is left at 0 so each bind picks a free ephemeral port on loopback.
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(sender, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        QCOMPARE(::bind(receiver, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        // getsockname recovers the port bind chose, which ntohs converts from network order.
        QCOMPARE(::getsockname(sender, reinterpret_cast<sockaddr*>(&bound), &size), 0);
        const quint16 senderPort = ntohs(bound.sin_port);
        // getsockname overwrote size, so it is reset before the second call.
        size = sizeof bound;
        QCOMPARE(::getsockname(receiver, reinterpret_cast<sockaddr*>(&bound), &size), 0);
        const quint16 receiverPort = ntohs(bound.sin_port);

        // The receiver is presented as a far srflx candidate on loopback, toward which the
        // sender's port is opened.
        openRouterToward(senderPort, CandidateAddress{QStringLiteral("udp"), QStringLiteral("127.0.0.1"), receiverPort,
                                                      QStringLiteral("srflx")});
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        char byte = 0;
        timeval wait{5, 0};
        // A 5-second receive timeout makes the test fail instead of hanging when nothing arrives.
        QCOMPARE(::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
        // A return of 0 means an empty datagram arrived, and from holds where it was sent from.
        QCOMPARE(::recvfrom(receiver, &byte, 1, 0, reinterpret_cast<sockaddr*>(&from), &fromSize), ssize_t(0));
        QCOMPARE(ntohs(from.sin_port), senderPort);
        ::close(sender);
        ::close(receiver);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(RouterOpeningTest)
#include "router_opening_test.moc"
