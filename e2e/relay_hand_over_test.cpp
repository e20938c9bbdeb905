// A relayed session end to end: the host's pairing link joins the pipe of a viewer's call through
// the pairing server and hands it to the real stream server; a viewer written here joins the same
// session as "viewer", reads the host's signed greeting and completes the handshake over the relay,
// also while callers at many addresses call the host and never prove the passcode.
#include "base/serial_queue.h"
#include "host/server/testing/server_fixture.h"
#include "pairing/pairing_link.h"
#include "pairing/relay_dialer.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/raw_client.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTest>
#include <QTimer>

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

// The real pairing server on loopback, and a host registered at it whose pairing link hands every
// relayed session to its real stream server.
struct RelayRig {
    pairing_server::PairingServer pairing{options()};
    test::ServerFixture host{timing()};
    std::atomic<int> handedOver = 0;
    std::unique_ptr<PairingLink> link;

    // Handshakes last 3 s here, so that callers who never prove hold all the places they can
    // within a few seconds.
    static StreamServer::Timing timing()
    {
        StreamServer::Timing timing;
        timing.handshakeDeadline = std::chrono::milliseconds(3000);
        return timing;
    }

    static pairing_server::ServerOptions options()
    {
        pairing_server::ServerOptions options;
        options.plain << pairing_server::ListenAddress{QHostAddress::LocalHost, 0};
        options.probePort = 0;
        return options;
    }

    bool start()
    {
        if (pairing.start() || !host.started)
            return false;
        PairingLink::Options linkOptions;
        linkOptions.host = pairing.host();
        linkOptions.listeningPort = [this] { return host.port(); };
        linkOptions.sessionHome = host.server.queue().thread();
        link = std::make_unique<PairingLink>(
            host.server.identity(),
            [this](const net::SessionConnection::Ptr& connection, const QString& caller) {
                ++handedOver;
                host.server.acceptRelayConnection(connection, caller);
            },
            linkOptions);
        link->start();
        return QTest::qWaitFor([this] { return link->state() == RelayLink::State::online; }, patienceMs);
    }

    QString id() { return host.server.identity().id(); }

    // A viewer's call by ID from 127.0.0.1: the session of its ticket.
    std::optional<QString> call()
    {
        test::PairingClient call(pairing.host());
        if (!call.waitConnected())
            return std::nullopt;
        call.send({{"v", 1}, {"role", "viewer"}, {"target", id()}});
        const auto ticket = call.next(QStringLiteral("ticket"));
        return ticket ? std::optional<QString>(ticket->value(QLatin1StringView("session")).toString()) : std::nullopt;
    }
};

} // namespace

class RelayHandOverTest : public QObject {
    Q_OBJECT

    test::ServerTestEnvironment environment_;

private slots:
    void initTestCase() { QVERIFY(environment_.start()); }

    void relayedSessionCompletesItsHandshake()
    {
        RelayRig rig;
        QVERIFY(rig.start());
        StreamServer& server = rig.host.server;
        const QString id = rig.id();
        QCOMPARE(rig.pairing.hostByID(id)->port, rig.host.port());

        // The viewer calls the host by its ID and joins the session of its ticket.
        const auto session = rig.call();
        QVERIFY(session);
        QTRY_COMPARE_WITH_TIMEOUT(rig.handedOver.load(), 1, patienceMs);
        ViewerPipe pipe(rig.pairing.host(), *session);
        QTRY_VERIFY_WITH_TIMEOUT(pipe.joined(), patienceMs);

        test::TestViewer viewer(pipe.joined());
        const auto greeting = viewer.greeting(patienceMs);
        QVERIFY(greeting);
        QCOMPARE(viewer.frames->first(StreamMessage::challenge)->payload.size(), StreamSecurity::helloSize);
        QCOMPARE(greeting->idPub, server.identity().signingKey()->publicKey());
        viewer.sendPlain(StreamMessage::authProof, viewer.proofFor(*greeting, rig.host.passcode(), id));
        QTRY_VERIFY_WITH_TIMEOUT(viewer.frames->first(StreamMessage::hello).has_value(), patienceMs);
        QVERIFY(viewer.frames->first(StreamMessage::hello)->sealed);
        QCOMPARE(viewer.frames->faults(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(server.clientViaRelay(), patienceMs);
    }

    // Callers at 24 addresses call the host five times a second each, as fast as the pairing server
    // lets them, and never prove the passcode: a relayed viewer still gets in within 6 s. The host
    // holds a bounded number of its callers' pipes, well below what the server lets one address
    // open, and the server counts the host's pipes against its ID.
    void callersThatNeverProveKeepNoViewerOut()
    {
        RelayRig rig;
        QVERIFY(rig.start());
        const quint16 port = rig.pairing.plainPorts().first();
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();
        // Each caller calls every 200 ms, their calls spread over that time.
        std::vector<std::unique_ptr<test::CallFrom>> calls(24);
        std::size_t next = 0;
        QTimer again;
        QObject::connect(&again, &QTimer::timeout, &again, [&] {
            std::unique_ptr<test::CallFrom>& call = calls[next];
            if (!call || call->ended())
                call = std::make_unique<test::CallFrom>(QHostAddress(QStringLiteral("127.0.0.%1").arg(next + 2)), port, rig.id());
            next = (next + 1) % calls.size();
        });
        again.start(200 / int(calls.size()));
        // The callers have had the handshakes' deadline to take every place they can, and more.
        QTRY_VERIFY_WITH_TIMEOUT(rig.handedOver.load() > Acceptance::maxHandshakes + int(calls.size()), patienceMs);

        QElapsedTimer clock;
        clock.start();
        const auto session = rig.call();
        QVERIFY(session);
        ViewerPipe pipe(rig.pairing.host(), *session);
        QTRY_VERIFY_WITH_TIMEOUT(pipe.joined(), patienceMs);
        test::TestViewer viewer(pipe.joined());
        const auto greeting = viewer.greeting(patienceMs);
        QVERIFY(greeting);
        viewer.sendPlain(StreamMessage::authProof, viewer.proofFor(*greeting, rig.host.passcode(), rig.id()));
        QVERIFY(QTest::qWaitFor([&viewer] { return viewer.frames->first(StreamMessage::hello).has_value(); }, patienceMs));
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        again.stop();
        // The server never had to refuse a connection of the host's address, nor a pipe of its ID.
        const QString log = test::TemporaryStreamLog::contents().mid(logStart);
        QVERIFY(!log.contains(QStringLiteral("127.0.0.1 mở quá nhiều kết nối")));
        QVERIFY(!log.contains(QStringLiteral("\"busy\"")));
    }
};
QTEST_GUILESS_MAIN(RelayHandOverTest)
#include "relay_hand_over_test.moc"
