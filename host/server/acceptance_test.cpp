#include "host/server/acceptance.h"

#include "host/server/testing/server_fixture.h"

#include <QTest>

using namespace ryn;
using namespace std::chrono_literals;
using test::ServerFixture;
using test::TestViewer;
using test::TemporaryStreamLog;

namespace {

StreamServer::Timing quickDeadline()
{
    StreamServer::Timing timing;
    timing.handshakeDeadline = 300ms;
    return timing;
}

} // namespace

class AcceptanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(environment_.start()); }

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
        const HostCredentials credentials = f.server.credentials();
        for (const auto& hello : greetings) {
            QCOMPARE(hello.idPub, credentials.signingKey->publicKey());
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
        QTRY_VERIFY(f.server.handshakes().size() == 0);
        QTRY_VERIFY(f.onlyConnection() == nullptr);
    }

    // A direct peer from outside the local network is refused before a byte is read; loopback
    // passes also while direct connections are not allowed.
    void nonLocalPeerIsRefused()
    {
        ServerFixture f;
        f.server.setAllowsDirectLAN(false);
        auto outsider = TestViewer::overTcp(f.port(), QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(outsider->waitClosed());
        QVERIFY(!outsider->frames->first(StreamMessage::challenge));
        QTRY_COMPARE(f.server.rejectedCount(), 1);
        QCOMPARE(f.server.message(), QStringLiteral("Từ chối 127.0.0.2 — ngoài mạng nội bộ"));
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
        f.server.queue().sync([&] {
            QCOMPARE(f.server.connDiThang, first);
            for (const auto& [raw, connection] : f.server.openConnections)
                QCOMPARE(f.server.describePeer(*connection), QStringLiteral("123456789"));
        });
        QCOMPARE(TemporaryStreamLog::contents().mid(logStart).count(QStringLiteral("nhận cầu ống thẳng của 123456789")), 1);
        f.server.setDirectPeer(QString());
        f.server.queue().sync([&] {
            QVERIFY(!f.server.connDiThang);
            QCOMPARE(f.server.describePeer(*first), QStringLiteral("127.0.0.1"));
        });
        QCOMPARE(first->state(), net::SessionConnection::State::ready);
    }

    // A locked-out relay peer's connection is closed without a word.
    void lockedOutPeerIsClosed()
    {
        ServerFixture f;
        f.server.queue().sync([&f] {
            for (int i = 0; i < GuessingGuard::lockAfter; ++i)
                f.server.acceptance().guard().recordWrongCode(QStringLiteral("relay-9"), f.server.now());
        });
        auto locked = f.relayed(QStringLiteral("relay-9"));
        QVERIFY(locked.viewer->waitClosed());
        QVERIFY(!locked.viewer->frames->first(StreamMessage::challenge));
        auto other = f.relayed(QStringLiteral("relay-10"));
        QVERIFY(other.viewer->greeting());
    }

    // At most 64 connections wait in their handshake; a further one is closed at once.
    void handshakesAreBounded()
    {
        ServerFixture f;
        std::vector<std::unique_ptr<TestViewer>> waiting;
        for (qsizetype i = 0; i < Acceptance::maxHandshakes; ++i) {
            waiting.push_back(TestViewer::overTcp(f.port()));
            QVERIFY(waiting.back()->greeting());
        }
        const qsizetype logStart = TemporaryStreamLog::contents().size();
        auto refused = TestViewer::overTcp(f.port());
        QVERIFY(refused->waitClosed());
        QVERIFY(!refused->frames->first(StreamMessage::challenge));
        QVERIFY(TemporaryStreamLog::contents().mid(logStart).contains(QStringLiteral("đã có 64 kết nối chờ bắt tay — đóng 127.0.0.1")));
        waiting.pop_back();
        QTRY_COMPARE(f.server.queue().sync([&f] { return f.server.handshakes().size(); }), Acceptance::maxHandshakes - 1);
        auto next = TestViewer::overTcp(f.port());
        QVERIFY(next->greeting());
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(AcceptanceTest)
#include "acceptance_test.moc"
