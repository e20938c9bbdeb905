#include "host/server/acceptance.h"

#include "host/server/testing/server_fixture.h"
#include "platform/net/testing/network_namespaces.h"
#include "protocol/store/l10n.h"
#include "protocol/store/secret_store.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace ryn;
using namespace std::chrono_literals;
using test::ServerFixture;
using test::ServerProbe;
using test::TestViewer;
using test::TemporaryStreamLog;

namespace {

StreamServer::Timing quickDeadline()
{
    StreamServer::Timing timing;
    timing.handshakeDeadline = 300ms;
    return timing;
}

// Viewers of one peer, each on a connection of its own: relayed under one caller ID, or over TCP
// from this machine's address. They live as long as this.
class OnePeer {
public:
    OnePeer(ServerFixture& f, bool relayed, const QString& caller) : f_(f), relayed_(relayed), caller_(caller) {}

    TestViewer& open()
    {
        if (relayed_) {
            relays_.push_back(f_.relayed(caller_));
            return *relays_.back().viewer;
        }
        direct_.push_back(TestViewer::overTcp(f_.port()));
        return *direct_.back();
    }
    // The viewer opened first goes.
    void closeFirst() { (relayed_ ? relays_.front().viewer : direct_.front()).reset(); }

private:
    ServerFixture& f_;
    const bool relayed_;
    const QString caller_;
    std::vector<ServerFixture::Relayed> relays_;
    std::vector<std::unique_ptr<TestViewer>> direct_;
};

} // namespace

class AcceptanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(environment_.start()); }
    // No test starts with a peer known from an earlier one, which the door would let in locked out.
    void init() { SecretStore::write(QString(), KnownViewers::storeKey); }

    // Every connection is greeted with a fresh challenge and ephemeral key, signed by the one
    // identity key, which the viewer can pin; over TCP and over a relayed WebSocket alike.
    void greetingVerifies_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::newRow("tcp") << false;
        QTest::newRow("relayed webSocket") << true;
    }
    void greetingVerifies()
    {
        QFETCH(bool, relayed);
        ServerFixture f;
        QVERIFY(f.server.isRunning());
        QList<StreamSecurity::HostHello> greetings;
        for (int i = 0; i < 2; ++i) {
            ServerFixture::Relayed viaRelay;
            std::unique_ptr<TestViewer> direct;
            if (relayed)
                viaRelay = f.relayed(QStringLiteral("relay-%1").arg(i));
            else
                direct = TestViewer::overTcp(f.port());
            TestViewer& viewer = relayed ? *viaRelay.viewer : *direct;
            const auto hello = viewer.greeting();
            QVERIFY(hello.has_value());
            QCOMPARE(viewer.frames->first(StreamMessage::challenge)->payload.size(), StreamSecurity::helloSize);
            greetings.append(*hello);
        }
        const auto signingKey = f.server.identity().signingKey();
        QVERIFY(signingKey);
        for (const auto& hello : greetings) {
            QCOMPARE(hello.idPub, signingKey->publicKey());
            QCOMPARE(hello.tag, StreamSecurity::tagForID(ServerFixture::machineID));
        }
        QVERIFY(greetings[0].challenge != greetings[1].challenge);
        QVERIFY(greetings[0].ephPub != greetings[1].ephPub);
        UserDefaults defaults(environment_.filePath(QStringLiteral("pins.ini")));
        defaults.setValue(*StreamSecurity::pinnedKeyName(ServerFixture::machineID), greetings[0].idPub);
        QCOMPARE(StreamSecurity::checkPinnedKey(greetings[1].idPub, ServerFixture::machineID, defaults),
                 StreamSecurity::PinnedKey::same);
    }

    // A viewer that never proves the passcode is closed once the deadline has passed; one that
    // sends something else first is closed all the same.
    void silentViewerIsClosed()
    {
        ServerFixture f(quickDeadline());
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        auto viewer = TestViewer::overTcp(f.port());
        QVERIFY(viewer->greeting());
        viewer->sendPlain(StreamMessage::ping, "not a proof");
        QVERIFY(viewer->waitClosed());
        QVERIFY(TemporaryStreamLog::contents().mid(logStart).contains(
            QStringLiteral("127.0.0.1 mở kết nối rồi không bắt tay trong 0.3 giây — đóng")));
        QTRY_COMPARE(ServerProbe(f.server).handshakes(), 0);
        QTRY_VERIFY(f.onlyConnection() == nullptr);
    }

    // A direct peer from outside the local network is refused before a byte is read, and the
    // owner reads the cause: the switch that is off, or where the peer is; loopback passes also
    // while direct connections are not allowed.
    void nonLocalPeerIsRefused_data()
    {
        QTest::addColumn<bool>("allowsDirectLAN");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("direct connections off") << false << "client.refused.directOff"
                                                << "từ chối 127.0.0.2 — đang tắt nối thẳng trong mạng nội bộ";
        QTest::newRow("outside the local network") << true << "client.refused.outside"
                                                   << "từ chối 127.0.0.2 — ngoài mạng nội bộ";
    }
    void nonLocalPeerIsRefused()
    {
        QFETCH(bool, allowsDirectLAN);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        ServerFixture f;
        f.server.setAllowsDirectLAN(allowsDirectLAN);
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        auto outsider = TestViewer::overTcp(f.port(), QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(outsider->waitClosed());
        QVERIFY(!outsider->frames->first(StreamMessage::challenge));
        QTRY_COMPARE(f.server.message(), L10n::shared().format(text, QStringLiteral("127.0.0.2")));
        QVERIFY(f.server.message().contains(QStringLiteral("127.0.0.2")));
        QCOMPARE(TemporaryStreamLog::contents().mid(logStart).count(logged), 1);
        // The refusal is told again in each language chosen since.
        QSignalSpy told(&f.server, &StreamServer::messageChanged);
        for (const L10n::Lang lang : {L10n::Lang::en, L10n::Lang::vi}) {
            L10n::shared().setLang(lang);
            QCOMPARE(f.server.message(), L10n::table(lang).value(text).replace(QStringLiteral("%@"), QStringLiteral("127.0.0.2")));
        }
        QCOMPARE(told.count(), 2);
        L10n::shared().setLang(L10n::Lang::system);
        auto local = TestViewer::overTcp(f.port());
        QVERIFY(local->greeting());
    }

    // The loopback bridge of a direct pipe takes the pipe's peer ID as its name; only the first
    // such connection becomes the bridge.
    void directPipeBridge()
    {
        ServerFixture f;
        f.server.setDirectPeer(QStringLiteral("123456789"));
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        auto bridge = TestViewer::overTcp(f.port());
        QVERIFY(bridge->greeting());
        const auto first = f.onlyConnection();
        QVERIFY(first);
        auto second = TestViewer::overTcp(f.port());
        QVERIFY(second->greeting());
        const auto open = ServerProbe(f.server).connections();
        QCOMPARE(open.size(), std::size_t(2));
        QCOMPARE(ServerProbe(f.server).directConnection(), first);
        for (const auto& connection : open)
            QCOMPARE(ServerProbe(f.server).peerName(connection), QStringLiteral("123456789"));
        QCOMPARE(TemporaryStreamLog::contents().mid(logStart).count(QStringLiteral("nhận cầu ống thẳng của 123456789")), 1);
        f.server.setDirectPeer(QString());
        QVERIFY(!ServerProbe(f.server).directConnection());
        QCOMPARE(ServerProbe(f.server).peerName(first), QStringLiteral("127.0.0.1"));
        QCOMPARE(first->state(), net::SessionConnection::State::ready);
    }

    // A peer locked out by five wrong codes: an address is shut out at the door, its connection
    // closed without a word. A locked-out caller ID, which everyone behind one shared address may
    // have, is still greeted (its proof waits for the lock-out's end). Other peers are greeted.
    void lockedOutPeers_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::newRow("an address") << false;
        QTest::newRow("a relayed caller") << true;
    }
    void lockedOutPeers()
    {
        QFETCH(bool, relayed);
        ServerFixture f;
        OnePeer locked(f, relayed, QStringLiteral("viewer-9"));
        for (int i = 0; i < GuessingGuard::lockAfter; ++i) {
            TestViewer& guess = locked.open();
            QVERIFY(guess.prove(QStringLiteral("000001"), ServerFixture::machineID));
            QTRY_VERIFY(guess.frames->first(StreamMessage::authFailed).has_value());
        }
        TestViewer& viewer = locked.open();
        QCOMPARE(viewer.greeting(relayed ? 10000 : 1000).has_value(), relayed);
        QCOMPARE(viewer.frames->closed(), !relayed);
        auto other = f.relayed(QStringLiteral("viewer-10"));
        QVERIFY(other.viewer->greeting());
    }

    // A peer holds at most 8 of the handshakes, over TCP from one address or through the relay
    // under one peer ID; a burst of connections past its share is refused and logged once, while
    // another peer still gets in. Once one of its handshakes ends the peer may open one again.
    void aPeerHoldsItsShareOfHandshakes_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::newRow("tcp from one address") << false;
        QTest::newRow("relayed under one peer ID") << true;
    }
    void aPeerHoldsItsShareOfHandshakes()
    {
        QFETCH(bool, relayed);
        ServerFixture f;
        const QString share = relayed ? QStringLiteral("relay-7") : QStringLiteral("127.0.0.1");
        OnePeer peer(f, relayed, share);
        for (qsizetype i = 0; i < Acceptance::maxHandshakesPerPeer; ++i)
            QVERIFY(peer.open().greeting());
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        for (int i = 0; i < 5; ++i) {
            TestViewer& refused = peer.open();
            QVERIFY(refused.waitClosed());
            QVERIFY(!refused.frames->first(StreamMessage::challenge));
        }
        QCOMPARE(TemporaryStreamLog::contents().mid(logStart).count(
                     share + QStringLiteral(" đã có 8 kết nối chờ bắt tay — từ chối các kết nối thêm của nó")),
                 1);
        auto other = f.relayed(QStringLiteral("relay-other"));
        QVERIFY(other.viewer->prove(f.passcode(), ServerFixture::machineID));
        QTRY_VERIFY(other.viewer->frames->first(StreamMessage::hello).has_value());

        peer.closeFirst();
        QTRY_COMPARE(ServerProbe(f.server).handshakesHeldBy(share), Acceptance::maxHandshakesPerPeer - 1);
        QVERIFY(peer.open().greeting());
    }

    // A peer that proved the passcode lately and holds its whole share of handshakes, none with a
    // proof, is not kept from a greeting: each newcomer takes the place of its oldest handshake,
    // which is closed.
    void aKnownPeersNewcomerTakesItsOwnOldestPlace_data() { aPeerHoldsItsShareOfHandshakes_data(); }
    void aKnownPeersNewcomerTakesItsOwnOldestPlace()
    {
        QFETCH(bool, relayed);
        ServerFixture f;
        const QString share = relayed ? QStringLiteral("relay-7") : QStringLiteral("127.0.0.1");
        OnePeer peer(f, relayed, share);
        QVERIFY(f.admit(peer.open()));
        peer.closeFirst();
        QTRY_COMPARE(ServerProbe(f.server).handshakesHeldBy(share), 0);
        std::vector<TestViewer*> held;
        for (qsizetype i = 0; i < Acceptance::maxHandshakesPerPeer; ++i) {
            held.push_back(&peer.open());
            QVERIFY(held.back()->greeting());
        }
        for (std::size_t i = 0; i < 3; ++i) {
            QVERIFY(peer.open().greeting());
            QVERIFY(held[i]->waitClosed());
            QCOMPARE(ServerProbe(f.server).handshakesHeldBy(share), Acceptance::maxHandshakesPerPeer);
        }
        QVERIFY(!held[3]->frames->closed());
    }

    // Relayed callers hold at most 32 handshakes between them, each one a WebSocket to the pairing
    // server: past that a caller's newcomer takes the oldest place of the caller holding the most,
    // logged once, while a direct peer still finds a place of the rest.
    void relayedCallersShareTheirPlaces()
    {
        ServerFixture f;
        std::vector<ServerFixture::Relayed> relays;
        const auto call = [&](const QString& caller) -> TestViewer& {
            relays.push_back(f.relayed(caller));
            return *relays.back().viewer;
        };
        for (qsizetype caller = 0; caller < Acceptance::maxCallerHandshakes / Acceptance::maxHandshakesPerPeer; ++caller) {
            for (qsizetype i = 0; i < Acceptance::maxHandshakesPerPeer; ++i)
                QVERIFY(call(QStringLiteral("caller-%1").arg(caller)).greeting());
        }
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        for (int newcomer = 0; newcomer < 2; ++newcomer)
            QVERIFY(call(QStringLiteral("newcomer-%1").arg(newcomer)).greeting());
        QTRY_VERIFY(relays.front().viewer->frames->closed());
        QTRY_VERIFY(relays[Acceptance::maxHandshakesPerPeer].viewer->frames->closed());
        auto direct = TestViewer::overTcp(f.port());
        QVERIFY(direct->greeting());
        const ServerProbe door(f.server);
        QCOMPARE(door.handshakes(Handshakes::Among::callers), Acceptance::maxCallerHandshakes);
        QCOMPARE(door.handshakes(), Acceptance::maxCallerHandshakes + 1);
        QCOMPARE(door.handshakesHeldBy(QStringLiteral("caller-0")), Acceptance::maxHandshakesPerPeer - 1);
        QCOMPARE(door.handshakesHeldBy(QStringLiteral("caller-1")), Acceptance::maxHandshakesPerPeer - 1);
        QCOMPARE(door.handshakesHeldBy(QStringLiteral("newcomer-1")), 1);
        QCOMPARE(TemporaryStreamLog::contents().mid(logStart).count(
                     QStringLiteral("đã có 32 kết nối qua máy chủ chờ bắt tay — kết nối mới thay chỗ kết nối chờ lâu nhất của caller-0")),
                 1);
    }

    // Peers of a local network, each at an address of a namespace's loopback: connections opened
    // and never proved keep no other peer out. A peer past its share is refused (an IPv6 /64 is
    // one peer), and once every place is taken the newcomer takes the oldest place of a peer that
    // holds the most. The right viewer is in within 2 s.
    void halfOpenConnectionsKeepNoOneOut_data()
    {
        QTest::addColumn<QStringList>("attackers");
        QTest::addColumn<int>("connectionsEach");
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<QStringList>("shares");
        QTest::addColumn<QList<qsizetype>>("held");
        QStringList eight;
        for (int i = 2; i < 10; ++i)
            eight << QStringLiteral("10.77.9.%1").arg(i);
        QStringList oneSlash64;
        for (int i = 2; i < 18; ++i)
            oneSlash64 << QStringLiteral("fd00:77::%1").arg(i, 0, 16);
        QTest::newRow("one address, 100 connections")
            << QStringList{"10.77.9.2"} << 100 << "10.77.9.99" << QStringList{"10.77.9.2"} << QList<qsizetype>{8};
        QTest::newRow("eight addresses take every place")
            << eight << 9 << "10.77.9.99" << QStringList{"10.77.9.2", "10.77.9.3"} << QList<qsizetype>{7, 8};
        QTest::newRow("sixteen addresses of one /64")
            << oneSlash64 << 8 << "fd00:77:0:1::99" << QStringList{"fd00:77::/64"} << QList<qsizetype>{8};
    }
    void halfOpenConnectionsKeepNoOneOut()
    {
        QFETCH(QStringList, attackers);
        QFETCH(int, connectionsEach);
        QFETCH(QString, viewer);
        QFETCH(QStringList, shares);
        QFETCH(QList<qsizetype>, held);
        const QString host4 = QStringLiteral("10.77.9.1");
        const QString host6 = QStringLiteral("fd00:77::1");
        test::LoopbackNamespace lan(QStringLiteral("door"), QStringList{host4, host6, viewer} + attackers);
        if (!lan.create())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        StreamServer::Timing timing;
        // The attack is set up well within the deadline, also on a slow machine.
        timing.handshakeDeadline = 60s;
        ServerFixture f(timing);
        QVERIFY(f.listenIn(lan));
        test::NamespaceVisit visit(lan.name());
        QVERIFY(visit.isInside());
        const auto hostFor = [&](const QString& from) { return QHostAddress(from.contains(':') ? host6 : host4); };

        const qsizetype logStart = TemporaryStreamLog::contents().size();
        std::vector<std::unique_ptr<TestViewer>> halfOpen;
        for (const QString& attacker : attackers) {
            for (int i = 0; i < connectionsEach; ++i)
                halfOpen.push_back(TestViewer::overTcp(f.server.listeningPort(), QHostAddress(attacker), hostFor(attacker)));
            // Each is greeted or refused before the next address calls: places are taken in turn.
            QVERIFY(QTest::qWaitFor([&] {
                return std::all_of(halfOpen.end() - connectionsEach, halfOpen.end(), [](const auto& each) {
                    return each->frames->closed() || each->frames->first(StreamMessage::challenge).has_value();
                });
            }, 20000));
        }

        QElapsedTimer clock;
        clock.start();
        auto right = TestViewer::overTcp(f.server.listeningPort(), QHostAddress(viewer), hostFor(viewer));
        QVERIFY(right->prove(f.passcode(), ServerFixture::machineID));
        QVERIFY(QTest::qWaitFor([&] { return right->frames->first(StreamMessage::hello).has_value(); }, 10000));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));

        for (qsizetype i = 0; i < shares.size(); ++i)
            QCOMPARE(ServerProbe(f.server).handshakesHeldBy(shares[i]), held[i]);
        const QString log = TemporaryStreamLog::contents().mid(logStart);
        // Every peer named went past its share in one burst.
        for (const QString& share : shares)
            QCOMPARE(log.count(share + QStringLiteral(" đã có 8 kết nối chờ bắt tay")), 1);
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(AcceptanceTest)
#include "acceptance_test.moc"
