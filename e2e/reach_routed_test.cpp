// Reaching a host by its ID across routers: network namespaces of the test's own (the viewer's
// LAN, its router, the wide side with the pairing server behind TLS, the host's router, the host's
// LAN). The host is the session program under its own Xvfb inside its namespace; the viewer is a
// stream client of this process whose threads were born in the viewer's namespace. Every session
// comes up over the relay first; where UDP passes the routers, the punch then moves it onto the
// direct pipe's loopback bridge with a fresh handshake.
#include "base/testing/temporary_stream_log.h"
#include "bench/session/routed_reach.h"
#include "viewer/client/stream_client.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/decoding_receiver.h"

#include <QTest>

#include <memory>

using namespace ryn;
using State = StreamClient::State;
using Network = test::RoutedNetwork;
using bench::RoutedReach;

Q_DECLARE_METATYPE(Network::Place)

namespace {

constexpr int waitMs = 30000;
// The punch's whole window, and then some.
constexpr int punchGivesUpMs = 40000;
const QString relayUp = QStringLiteral("Đã kết nối (qua máy chủ)");

} // namespace

class ReachRoutedTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    test::ClientTestServices world_;

private slots:
    void initTestCase()
    {
        QVERIFY(log_.start());
        QVERIFY(world_.start());
        if (::geteuid() != 0)
            QSKIP("reaching a host across routers needs network namespaces, which need root");
    }

    // Each row's viewer on defaults and texts of its own, its texts in Vietnamese.
    void init() { world_.renew(); }

    void reach_data()
    {
        QTest::addColumn<QList<Network::Place>>("translating");
        // Either path will do: the log tells which the session ended on.
        QTest::addColumn<bool>("eitherWay");
        QTest::addColumn<bool>("udpDropped");
        // Where the viewer sits: on a LAN of its own, or on the host's.
        QTest::addColumn<Network::Place>("viewerPlace");
        const QList<Network::Place> both{Network::viewerRouter, Network::hostRouter};
        QTest::newRow("plain routing") << QList<Network::Place>{} << false << false << Network::viewer;
        QTest::newRow("the viewer's side translated") << QList{Network::viewerRouter} << false << false << Network::viewer;
        QTest::newRow("both sides translated") << both << false << false << Network::viewer;
        QTest::newRow("random ports on both sides") << both << true << false << Network::viewer;
        QTest::newRow("UDP dropped between the sides") << QList<Network::Place>{} << false << true << Network::viewer;
        QTest::newRow("one LAN") << both << false << false << Network::host;
    }

    void reach()
    {
        QFETCH(QList<Network::Place>, translating);
        QFETCH(bool, eitherWay);
        const bool randomPorts = QString::fromLatin1(QTest::currentDataTag()).startsWith(u"random");
        QFETCH(bool, udpDropped);
        QFETCH(Network::Place, viewerPlace);
        const bool oneLan = viewerPlace == Network::host;
        RoutedReach reach(QStringLiteral(RYN_SESSION_PROGRAM), QStringLiteral("reach"));
        Network& network = reach.network();
        if (!reach.createNetwork())
            QSKIP("the routed namespaces could not be made (root, iproute2 and veth links are needed)");
        for (const Network::Place router : translating) {
            if (!network.masquerade(router, randomPorts))
                QSKIP("iptables could not translate addresses in a namespace");
        }
        if (udpDropped && !network.dropForwardedUDP())
            QSKIP("iptables could not drop UDP in a namespace");
        const auto serverFailed = reach.startServer();
        QVERIFY2(!serverFailed, qPrintable(serverFailed.value_or(QString())));
        const auto hostFailed = reach.startHost(QSize(640, 480));
        QVERIFY2(!hostFailed, qPrintable(hostFailed.value_or(QString())));

        const auto pictures = std::make_shared<test::DecodingReceiver>();
        std::shared_ptr<StreamClient> client = reach.makeViewer(world_.services(StreamClient::Times()), viewerPlace);
        QVERIFY(client);
        const auto dismiss = qScopeGuard([&] { test::ClientTestServices::dismiss(client); });
        client->setVideoReceiver(pictures);
        QStringList messages;
        connect(client.get(), &StreamClient::messageChanged, this, [&] { messages << client->message(); });
        const qsizetype logStart = log_.contents().size();
        const auto viewerLog = [&] { return log_.contents().mid(logStart); };
        client->connect(reach.host().machineID(), reach.host().passcode());
        // Both sides' logs tell what a failed row went through.
        const auto showLogs = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning("viewer's steps:\n%s\nviewer's log:\n%s\nhost's log:\n%s", qPrintable(messages.join(u'\n')),
                         qPrintable(viewerLog()), qPrintable(reach.hostLog()));
        });

        const QString moved = QStringLiteral("P2P: ống thẳng đã lên qua cổng cục bộ");
        const QString stayed = QStringLiteral("P2P: không đục được lỗ — ở lại đường qua máy chủ");
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), State::connected, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(pictures->decoded() > 0, waitMs);
        if (oneLan) {
            // A first contact goes by the server even on the host's own network: the address the
            // ticket names is dialled only for a host whose key is pinned.
            QVERIFY(viewerLog().contains(QStringLiteral("(cùng mạng)")));
            QVERIFY(viewerLog().contains(QStringLiteral("LAN: chưa giữ khoá của máy này — lần đầu nối qua máy chủ")));
            QVERIFY(messages.contains(relayUp));
            // The host lets that session go: over the relay at once, over a punched pipe once the
            // pipe gives up on the viewer that left.
            QTRY_VERIFY_WITH_TIMEOUT(viewerLog().contains(moved) || viewerLog().contains(stayed), punchGivesUpMs);
            client->disconnect();
            if (viewerLog().contains(moved))
                QTRY_VERIFY_WITH_TIMEOUT(reach.hostLog().contains(QStringLiteral("đã đóng — quay về đường máy chủ")), waitMs);
            // The next call, the key pinned, takes that address; the punch, which waited for its
            // start, stops there, and the log says why rather than that it failed.
            messages.clear();
            const qsizetype secondCall = log_.contents().size();
            const auto secondLog = [&] { return log_.contents().mid(secondCall); };
            pictures->mark();
            client->connect(reach.host().machineID(), reach.host().passcode());
            QTRY_COMPARE_WITH_TIMEOUT(client->state(), State::connected, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(pictures->firstAfterMark().has_value(), waitMs);
            QVERIFY(!messages.contains(relayUp));
            QTRY_VERIFY_WITH_TIMEOUT(secondLog().contains(QStringLiteral("P2P: thôi đục lỗ — phiên đã đi thẳng trong mạng nội bộ")),
                                     waitMs);
            QVERIFY(!secondLog().contains(moved));
            QVERIFY(!secondLog().contains(stayed));
            QCOMPARE(client->state(), State::connected);
            return;
        }
        // Over the relay first.
        QVERIFY(messages.contains(relayUp));
        if (eitherWay) {
            QTRY_VERIFY_WITH_TIMEOUT(viewerLog().contains(moved) || viewerLog().contains(stayed), punchGivesUpMs);
            qInfo("%s: the session %s", QTest::currentDataTag(),
                  viewerLog().contains(moved) ? "moved onto the punched pipe" : "stayed on the relay");
        } else if (udpDropped) {
            QTRY_VERIFY_WITH_TIMEOUT(viewerLog().contains(stayed), punchGivesUpMs);
            QVERIFY(!viewerLog().contains(moved));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(viewerLog().contains(moved), waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(reach.hostLog().contains(QStringLiteral("P2P: ống thẳng đã mở với")), waitMs);
            // The bridge's connection was adopted and ran its own handshake, the session staying
            // connected all the while.
            const auto afterPipe = [&] {
                const QString log = reach.hostLog();
                return log.mid(log.lastIndexOf(QStringLiteral("P2P: ống thẳng đã mở với")));
            };
            QTRY_VERIFY_WITH_TIMEOUT(afterPipe().contains(QStringLiteral("bắt tay thành công")), waitMs);
            QCOMPARE(messages.mid(messages.lastIndexOf(relayUp) + 1).filter(QStringLiteral("Đang kết nối")), QStringList());
        }
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), State::connected, waitMs);
        pictures->mark();
        QTRY_VERIFY_WITH_TIMEOUT(pictures->firstAfterMark().has_value(), waitMs);

        if (translating.isEmpty() && !udpDropped) {
            // UDP stops between the sides: both pipes give up at their silence limit, the viewer
            // dials again and the session comes back over the relay.
            QVERIFY(network.dropForwardedUDP());
            const qsizetype before = messages.size();
            QTRY_VERIFY_WITH_TIMEOUT(messages.mid(before).contains(relayUp), 2 * waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(client->state(), State::connected, waitMs);
            pictures->mark();
            QTRY_VERIFY_WITH_TIMEOUT(pictures->firstAfterMark().has_value(), waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(reach.hostLog().contains(QStringLiteral("đã đóng — quay về đường máy chủ")), waitMs);
        }
    }
};

QTEST_GUILESS_MAIN(ReachRoutedTest)
#include "reach_routed_test.moc"
