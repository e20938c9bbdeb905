// A relayed session end to end: the host's pairing link joins the pipe of a viewer's call through
// the pairing server and hands it to the real stream server; a viewer written here joins the same
// session as "viewer", reads the host's signed greeting and completes the handshake over the relay.
#include "base/serial_queue.h"
#include "host/server/testing/server_fixture.h"
#include "pairing/pairing_link.h"
#include "pairing/relay_dialer.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/pairing_clients.h"

#include <QMutex>
#include <QTest>

#include <atomic>

using namespace ryn;

namespace {

constexpr int patienceMs = 20000;

// The viewer's side of a session's pipe, joined through the client transport and handed over onto
// the test's thread; null until then.
class ViewerPipe {
public:
    ViewerPipe(const QString& server, const QString& session) : socket_(RelayDialer::makeConnection(server))
    {
        QThread* home = QThread::currentThread();
        socket_->setStateHandler([this, session, home](PairingSocket::State state, const QString&) {
            if (state != PairingSocket::State::ready)
                return;
            socket_->sendJoin({{"op", "join"}, {"session", session}, {"role", "viewer"}});
            socket_->receive([this, home](PairingSocket::Received reply) {
                const auto object = reply.object();
                if (!object || object->value(QLatin1StringView("type")).toString() != u"ok")
                    return;
                QMutexLocker hold(&lock_);
                joined_ = socket_->handOver(home);
            });
        });
        socket_->start(queue_);
    }
    ~ViewerPipe()
    {
        socket_->cancel();
        queue_.sync([this] { socket_.reset(); });
    }

    net::SessionConnection::Ptr joined()
    {
        QMutexLocker hold(&lock_);
        return joined_;
    }

private:
    SerialQueue queue_{QStringLiteral("test.viewer.pipe")};
    PairingSocket::Ptr socket_;
    QMutex lock_;
    net::SessionConnection::Ptr joined_;
};

} // namespace

class RelayHandOverTest : public QObject {
    Q_OBJECT

    test::ServerTestEnvironment environment_;

private slots:
    void initTestCase() { QVERIFY(environment_.start()); }

    void relayedSessionCompletesItsHandshake()
    {
        pairing_server::ServerOptions options;
        options.plain << pairing_server::ListenAddress{QHostAddress::LocalHost, 0};
        options.probePort = 0;
        pairing_server::PairingServer pairing(options);
        QVERIFY(!pairing.start());

        test::ServerFixture host;
        QVERIFY(host.started);
        StreamServer& server = host.server;
        std::atomic<int> handedOver = 0;
        PairingLink::Options linkOptions;
        linkOptions.host = pairing.host();
        linkOptions.listeningPort = [&host] { return host.port(); };
        linkOptions.sessionHome = server.queue().thread();
        PairingLink link(
            server.identity(),
            [&server, &handedOver](const net::SessionConnection::Ptr& connection, const QString& caller) {
                ++handedOver;
                server.acceptRelayConnection(connection, caller);
            },
            linkOptions);
        link.start();
        QTRY_COMPARE_WITH_TIMEOUT(link.state(), RelayLink::State::online, patienceMs);
        const QString id = server.identity().id();
        QCOMPARE(pairing.hostByID(id)->port, host.port());

        // The viewer calls the host by its ID and joins the session of its ticket.
        test::PairingClient call(pairing.host());
        QVERIFY(call.waitConnected());
        call.send({{"v", 1}, {"role", "viewer"}, {"target", id}});
        const auto ticket = call.next(QStringLiteral("ticket"));
        QVERIFY(ticket);
        QTRY_COMPARE_WITH_TIMEOUT(handedOver.load(), 1, patienceMs);
        ViewerPipe pipe(pairing.host(), ticket->value(QLatin1StringView("session")).toString());
        QTRY_VERIFY_WITH_TIMEOUT(pipe.joined(), patienceMs);

        test::TestViewer viewer(pipe.joined());
        const auto greeting = viewer.greeting(patienceMs);
        QVERIFY(greeting);
        QCOMPARE(viewer.frames->first(StreamMessage::challenge)->payload.size(), StreamSecurity::helloSize);
        QCOMPARE(greeting->idPub, server.identity().signingKey()->publicKey());
        viewer.sendPlain(StreamMessage::authProof, viewer.proofFor(*greeting, host.passcode(), id));
        QTRY_VERIFY_WITH_TIMEOUT(viewer.frames->first(StreamMessage::hello).has_value(), patienceMs);
        QVERIFY(viewer.frames->first(StreamMessage::hello)->sealed);
        QCOMPARE(viewer.frames->faults(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(server.clientViaRelay(), patienceMs);
    }
};

QTEST_GUILESS_MAIN(RelayHandOverTest)
#include "relay_hand_over_test.moc"
