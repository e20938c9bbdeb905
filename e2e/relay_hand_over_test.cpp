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
#include <QJsonDocument>
#include <QMutex>
#include <QTest>
#include <QTimer>

#include <algorithm>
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
    test::ServerFixture host;
    std::atomic<int> handedOver = 0;
    std::unique_ptr<PairingLink> link;

    explicit RelayRig(StreamServer::Timing hostTiming = shortHandshakes()) : host(hostTiming) {}

    // Handshakes last 3 s, so that callers who never prove hold all the places they can within a
    // few seconds.
    static StreamServer::Timing shortHandshakes()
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

    // Such a call and the viewer's side of its pipe, joined; null when either did not come.
    std::unique_ptr<ViewerPipe> callAndJoin()
    {
        const auto session = call();
        if (!session)
            return nullptr;
        auto pipe = std::make_unique<ViewerPipe>(pairing.host(), *session);
        return QTest::qWaitFor([&pipe] { return pipe->joined() != nullptr; }, patienceMs) ? std::move(pipe) : nullptr;
    }
};

// A caller at an address of its own that keeps `pipes` pipes to a host, each joined and holding
// most of a session frame (7.9 MB) that it never finishes; a pipe that ends is called again.
class Filler {
public:
    Filler(const QHostAddress& from, quint16 port, const QString& target, int pipes)
        : from_(from), port_(port), target_(target), pipes_(pipes)
    {
    }

    // Calls again for each pipe that ended; false when a call or a join failed.
    bool keepUp()
    {
        std::erase_if(open_, [](const auto& side) { return side->socket().state() != QAbstractSocket::ConnectedState; });
        while (open_.size() < std::size_t(pipes_)) {
            auto side = pipe();
            if (!side)
                return false;
            open_.push_back(std::move(side));
        }
        return true;
    }

private:
    std::unique_ptr<test::RawClient> joined(const QJsonObject& message)
    {
        auto client = std::make_unique<test::RawClient>(port_, QHostAddress(QHostAddress::LocalHost), from_);
        if (!client->upgrade(test::upgradeRequest()).startsWith("HTTP/1.1 101"))
            return nullptr;
        client->sendFrame(0x81, QJsonDocument(message).toJson(QJsonDocument::Compact));
        return client->read(1).isEmpty() ? nullptr : std::move(client);
    }

    std::unique_ptr<test::RawClient> pipe()
    {
        const auto call = joined(test::call(target_));
        const QJsonObject ticket = call ? QJsonDocument::fromJson(call->read(1).value(0)).object() : QJsonObject();
        if (ticket.value(QLatin1StringView("type")).toString() != u"ticket")
            return nullptr;
        auto side = joined(test::join(ticket.value(QLatin1StringView("session")).toString(), QStringLiteral("viewer")));
        if (side)
            side->socket().write(unfinished());
        return side;
    }

    static const QByteArray& unfinished()
    {
        static const QByteArray bytes = test::clientFrame(0x82, QByteArray(8 * 1024 * 1024, 'f')).first(7900 * 1000);
        return bytes;
    }

    const QHostAddress from_;
    const quint16 port_;
    const QString target_;
    const int pipes_;
    std::vector<std::unique_ptr<test::RawClient>> open_;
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
        const auto pipe = rig.callAndJoin();
        QVERIFY(pipe);
        test::TestViewer viewer(pipe->joined());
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

    // Four addresses call the host and keep four pipes each holding an unfinished 7.9 MB message,
    // four times one address's share of the relay, while real viewers call it one after another:
    // what the callers send counts against their addresses, never against the host, so each viewer
    // has the host's challenge at once. Held back by what the callers hold, it would wait until the
    // send stall ended their pipes (30 s); at once is a few hundred milliseconds on a quiet
    // machine and up to a few seconds where other programs hold the cores the server, the host
    // and the callers share here.
    void callersFillingTheHostsPipesHoldNoChallengeBack()
    {
        RelayRig rig{StreamServer::Timing()};
        QVERIFY(rig.start());
        const quint16 port = rig.pairing.plainPorts().first();
        std::vector<std::unique_ptr<Filler>> fillers;
        for (int i = 1; i <= 4; ++i)
            fillers.push_back(std::make_unique<Filler>(QHostAddress(QStringLiteral("127.0.8.%1").arg(i)), port, rig.id(), 4));
        // Every pipe is there, and the relay has read what it takes of them: at least what one
        // address's share would hold, and nothing more for half a second.
        const qint64 addressShare = pairing_server::ServerOptions().limits.relayPerAddress;
        // A filler's call that was not answered in time, on a busy machine, is made again.
        const auto filled = [&] {
            qint64 held = -1;
            QElapsedTimer still;
            return QTest::qWaitFor([&] {
                if (!std::all_of(fillers.begin(), fillers.end(), [](const auto& filler) { return filler->keepUp(); })) {
                    held = -1;
                    return false;
                }
                if (const qint64 now = rig.pairing.relayHeld(); now != held) {
                    held = now;
                    still.start();
                }
                return held >= addressShare * 7 / 8 && still.elapsed() >= 500;
            }, patienceMs);
        };

        const qint64 atOnceMs = 5000;
        for (int i = 0; i < 10; ++i) {
            QVERIFY2(filled(), qPrintable(QStringLiteral("the callers' pipes hold %1 bytes").arg(rig.pairing.relayHeld())));
            QElapsedTimer waited;
            waited.start();
            const auto pipe = rig.callAndJoin();
            QVERIFY(pipe);
            test::TestViewer viewer(pipe->joined());
            QVERIFY(viewer.greeting(patienceMs));
            qInfo("viewer %d: the challenge came %lld ms after the call, the relay holding %lld MiB", i + 1,
                  waited.elapsed(), rig.pairing.relayHeld() >> 20);
            QVERIFY2(waited.elapsed() < atOnceMs, qPrintable(QStringLiteral("%1 ms").arg(waited.elapsed())));
        }
    }
};
QTEST_GUILESS_MAIN(RelayHandOverTest)
#include "relay_hand_over_test.moc"
