// The host's direct path on loopback: the real pairing server in-process, the host's real pairing
// link, a listener standing in for the stream server, and viewers written here that call with a
// 127.0.0.1 candidate, join their call's pipe and punch only the host's candidate as the server
// saw it. The link punches loopback candidates here only because the test says so.
#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "base/testing/temporary_stream_log.h"
#include "platform/net/testing/udp_sockets.h"
#include "pairing/pairing_link.h"
#include "protocol/store/device_identity.h"
#include "protocol/udp/direct_pipe.h"
#include "protocol/udp/hole_punch.h"
#include "protocol/udp/probe_responder.h"
#include "protocol/udp/public_address_probe.h"
#include "protocol/udp/socket_address.h"
#include "protocol/udp/udp_socket.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/pairing_clients.h"

#include <QJsonArray>
#include <QMutex>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <map>

#include <unistd.h>

using namespace ryn;

namespace {

using namespace std::chrono_literals;

constexpr int patienceMs = 20000;

// The stream server's stand-in: counts the bridge connections it accepted and those that ended,
// and keeps what came over them.
class BridgeEnd {
public:
    BridgeEnd()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++accepted;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { bytes += socket->readAll(); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++ended; });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

    int accepted = 0;
    int ended = 0;
    QByteArray bytes;

private:
    QTcpServer server_;
};

// A viewer of the test's: its own socket, a call through the server, its side of the call's
// pipe, and a punch towards the host's first candidate only.
class TestCaller {
public:
    explicit TestCaller(const QString& server) : server_(server), call_(server) {}

    QString candidate() const { return QStringLiteral("127.0.0.1:%1").arg(socket->port()); }

    // The ticket for a call to `id`, or nothing.
    std::optional<QJsonObject> call(const QString& id)
    {
        if (!call_.waitConnected())
            return std::nullopt;
        call_.send({{"v", 1}, {"role", "viewer"}, {"target", id}, {"cands", QJsonArray{candidate()}}});
        ticket_ = call_.next(QStringLiteral("ticket"));
        return ticket_;
    }
    QString session() const { return ticket_ ? ticket_->value("session").toString() : QString(); }
    qint64 punchAt() const { return ticket_ ? qint64(ticket_->value("punch_at").toDouble()) : 0; }

    // Joins the call's pipe and says something through it, as a viewer answers the host's greeting.
    bool join()
    {
        pipe_ = std::make_unique<test::PairingClient>(server_);
        if (!pipe_->waitConnected())
            return false;
        pipe_->send({{"op", "join"}, {"session", session()}, {"role", "viewer"}});
        if (!pipe_->next(QStringLiteral("ok")))
            return false;
        pipe_->socket().sendBinaryMessage("the viewer's first frame");
        // The punch and the listening that follow hold this thread: the frame leaves now.
        pipe_->socket().flush();
        return true;
    }

    // Punches `peer` for the call from its punch time; the host's address, or nothing.
    std::optional<QString> punch(const QString& peer, double windowSeconds = 8.0)
    {
        return P2P::punchAsViewer(*socket, {peer}, P2P::punchToken(session()),
                                  P2P::WallClock::time_point(std::chrono::milliseconds(punchAt())), [] { return false; },
                                  2.0, windowSeconds, 0.25);
    }

    // Whether any datagram reaches the caller's socket within `seconds`.
    bool hears(double seconds) { return socket->receive(seconds).has_value(); }

    // A pipe to the host on the punched socket; a message opens the host's bridge.
    void openPipe(const QString& host, DirectPipe::Times times)
    {
        pipe = DirectPipe::create(socket, P2P::resolve(host).first(), queue_, {}, times);
        pipe->send(QByteArray("hello from the viewer"), true);
    }

    std::shared_ptr<UDPSocket> socket = UDPSocket::create();
    std::shared_ptr<DirectPipe> pipe;

private:
    SerialQueue queue_{QStringLiteral("test.caller")};
    const QString server_;
    test::PairingClient call_;
    std::optional<QJsonObject> ticket_;
    std::unique_ptr<test::PairingClient> pipe_;
};

// The session pipes the link hands over, kept open as the stream server would keep them.
struct Sessions {
    QMutex lock;
    QList<net::SessionConnection::Ptr> pipes;
    void cancelAll()
    {
        QMutexLocker hold(&lock);
        for (const auto& pipe : std::exchange(pipes, {}))
            pipe->cancel();
    }
};

struct OngThang {
    QMutex lock;
    QStringList peers;
    QStringList all()
    {
        QMutexLocker hold(&lock);
        return peers;
    }
};

} // namespace

class HostDirectPathTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    QTemporaryDir home_;
    std::unique_ptr<pairing_server::PairingServer> pairing_;
    std::unique_ptr<DeviceIdentity> identity_;
    std::unique_ptr<BridgeEnd> bridge_;
    std::unique_ptr<PairingLink> link_;
    OngThang ongThang_;
    std::shared_ptr<Sessions> sessions_ = std::make_shared<Sessions>();

    static DirectPipe::Times pipeTimes()
    {
        DirectPipe::Times times;
        times.silenceLimit = 2s;
        return times;
    }

    // The host's candidates as the server holds them, once they changed from `before`.
    QStringList candidatesAfter(const QStringList& before = {})
    {
        QStringList now;
        (void)QTest::qWaitFor(
            [&] {
                const auto host = pairing_->hostByID(identity_->id());
                now = host ? host->cands : QStringList();
                return !now.isEmpty() && now != before;
            },
            patienceMs);
        return now;
    }

    // A call of `caller`'s, joined and punched through to a pipe bridged to the listener.
    bool punchThrough(TestCaller& caller, const QString& hostCandidate)
    {
        if (!caller.call(identity_->id()) || !caller.join())
            return false;
        const auto host = caller.punch(hostCandidate);
        if (!host)
            return false;
        caller.openPipe(*host, pipeTimes());
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(log_.start());
        QVERIFY(home_.isValid());
    }

    void init()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home_.filePath(QString::fromLatin1(QTest::currentTestFunction()))));
        pairing_server::ServerOptions options;
        options.plain << pairing_server::ListenAddress{QHostAddress::LocalHost, 0};
        options.probePort = 0;
        pairing_ = std::make_unique<pairing_server::PairingServer>(options);
        QVERIFY(!pairing_->start());
        identity_ = std::make_unique<DeviceIdentity>();
        identity_->loadOrCreate();
        bridge_ = std::make_unique<BridgeEnd>();
        PairingLink::Options link;
        link.host = pairing_->host();
        link.listeningPort = [port = bridge_->port()] { return port; };
        link.direct.keepAlive = 300ms;
        link.direct.pipe = pipeTimes();
        // The callers of these tests are on this machine, all but one test's.
        const QByteArrayView test(QTest::currentTestFunction());
        link.callerRules.loopbackCallers = test != "loopbackCallersAreNotPunched" && test != "aCallerLeftOutIsAnswered";
        const auto keep = [sessions = sessions_](const net::SessionConnection::Ptr& pipe, const QString&) {
            QMutexLocker hold(&sessions->lock);
            sessions->pipes << pipe;
        };
        link_ = std::make_unique<PairingLink>(*identity_, keep, link);
        link_->setOnOngThang([this](const QString& peer) {
            QMutexLocker hold(&ongThang_.lock);
            ongThang_.peers << peer;
        });
        link_->start();
        QTRY_COMPARE_WITH_TIMEOUT(link_->state(), RelayLink::State::online, patienceMs);
        ongThang_.peers.clear();
    }

    void cleanup()
    {
        sessions_->cancelAll();
        link_.reset();
        bridge_.reset();
        identity_.reset();
        pairing_.reset();
    }

    // The probe's candidates reach the server, the public one first as the server saw it; a
    // punch opens a pipe whose first message opens the bridge; the caller is told, as the server
    // named it for the call's relayed pipe.
    void aPunchedPipeIsBridged()
    {
        const QStringList candidates = candidatesAfter();
        QVERIFY(candidates.first().startsWith(QStringLiteral("127.0.0.1:")));
        QCOMPARE(link_->stun(), pairing_->stun());
        TestCaller caller(pairing_->host());
        const auto ticket = caller.call(identity_->id());
        QVERIFY(ticket);
        QCOMPARE(ticket->value("peer_cands").toArray().first().toString(), candidates.first());
        QVERIFY(caller.join());
        const auto host = caller.punch(candidates.first());
        QVERIFY(host);
        caller.openPipe(*host, pipeTimes());
        QTRY_VERIFY_WITH_TIMEOUT(bridge_->bytes.contains("hello from the viewer"), patienceMs);
        QCOMPARE(ongThang_.all().size(), 1);
        QVERIFY2(ongThang_.all().first().startsWith(QStringLiteral("viewer-")), qPrintable(ongThang_.all().first()));
        QVERIFY(link_->directPipeHealth().has_value());
        QVERIFY(link_->ducLoMs() > 0);
        QVERIFY(log_.contents().contains(QStringLiteral("P2P: ống thẳng đã mở với ")));
    }

    // The host punches only once the caller has joined its call's pipe: an offer alone makes it
    // send nothing, whatever the offer names.
    void noPunchBeforeTheCallerJoins()
    {
        candidatesAfter();
        TestCaller caller(pairing_->host());
        QVERIFY(caller.call(identity_->id()));
        // Well past the punch time the offer names.
        const double pastPunch = double(caller.punchAt() - QDateTime::currentMSecsSinceEpoch()) / 1000.0 + 1.5;
        QVERIFY(!caller.hears(pastPunch));
        QVERIFY(caller.join());
        QVERIFY(caller.hears(patienceMs / 1000.0));
    }

    // Without the test's word, a caller's loopback candidate is left out, and nothing is sent to it.
    void loopbackCallersAreNotPunched()
    {
        candidatesAfter();
        TestCaller caller(pairing_->host());
        QVERIFY(caller.call(identity_->id()));
        QVERIFY(caller.join());
        const QString refused = "P2P: bỏ ứng viên " + quotedForLog(caller.candidate()) + " — địa chỉ vòng lặp của chính máy này";
        QTRY_VERIFY_WITH_TIMEOUT(log_.contents().contains(refused), patienceMs);
        QVERIFY(!caller.hears(2.0));
    }

    // A caller none of whose candidates the host may punch towards (here a loopback one; a caller
    // on this very machine alike) is answered where its own punch comes from.
    void aCallerLeftOutIsAnswered()
    {
        const QStringList candidates = candidatesAfter();
        TestCaller caller(pairing_->host());
        QVERIFY(punchThrough(caller, candidates.first()));
        QTRY_VERIFY_WITH_TIMEOUT(bridge_->bytes.contains("hello from the viewer"), patienceMs);
        const QString log = log_.contents();
        QVERIFY(log.contains(QStringLiteral("P2P: không đục tới ứng viên nào của người gọi — chỉ chờ nó đục tới rồi trả lời")));
        QVERIFY(log.contains(QStringLiteral("P2P: ống thẳng đã mở với ") + caller.candidate()));
    }

    // The socket that waits for calls is read all the while: before any call, and after a punch,
    // from the socket probed afresh. Nothing waits in it, whatever reaches it.
    void theWaitingSocketIsRead()
    {
        const auto waitingIn = [](const QString& candidate) {
            const quint16 port = P2P::candidateEndpoint(candidate)->port;
            const auto stray = UDPSocket::create();
            for (int i = 0; i < 50; ++i)
                stray->send(QByteArray(100, 'x'), P2P::resolve(QStringLiteral("127.0.0.1:%1").arg(port)).first());
            QTest::qWait(100);
            return QTest::qWaitFor(
                [port] {
                    const auto sockets = test::udpSocketsOf(::getpid());
                    return std::any_of(sockets.begin(), sockets.end(), [port](const test::UdpSocketSeen& seen) {
                        return seen.port == port && seen.waiting == 0 && seen.dropped == 0;
                    });
                },
                patienceMs);
        };
        const QStringList before = candidatesAfter();
        QVERIFY(waitingIn(before.first()));
        TestCaller caller(pairing_->host());
        QVERIFY(punchThrough(caller, before.first()));
        QVERIFY(waitingIn(candidatesAfter(before).first()));
    }

    // A second call takes over: the first punch stops at its next round, long before its window.
    void aSecondCallStopsTheFirstPunch()
    {
        candidatesAfter();
        TestCaller silent(pairing_->host());
        QVERIFY(silent.call(identity_->id()) && silent.join());
        // The first punch runs, towards a caller that never answers.
        QVERIFY(silent.hears(patienceMs / 1000.0));
        TestCaller other(pairing_->host());
        QVERIFY(other.call(identity_->id()) && other.join());
        const QRegularExpression stopped(QStringLiteral("P2P: không đục được lỗ tới 1 ứng viên sau (\\d+) giây"));
        QTRY_VERIFY_WITH_TIMEOUT(stopped.match(log_.contents()).hasMatch(), patienceMs);
        // Its window was 30 s: it stopped at a round soon after the second began.
        QVERIFY(stopped.match(log_.contents()).captured(1).toInt() < 10);
    }

    // A pipe that is heard is kept when another caller's punch succeeds.
    void aLivePipeIsKept()
    {
        TestCaller first(pairing_->host());
        const QStringList before = candidatesAfter();
        QVERIFY(punchThrough(first, before.first()));
        QTRY_COMPARE_WITH_TIMEOUT(bridge_->accepted, 1, patienceMs);
        // The next punches go out from a socket probed afresh.
        const QStringList fresh = candidatesAfter(before);
        TestCaller again(pairing_->host());
        QVERIFY(again.call(identity_->id()) && again.join());
        QVERIFY(again.punch(fresh.first()));
        QTRY_VERIFY_WITH_TIMEOUT(log_.contents().contains(QStringLiteral("P2P: đã có ống thẳng đang chạy — giữ nó, bỏ lượt tới ")),
                                 patienceMs);
        QCOMPARE(bridge_->ended, 0);
        QCOMPARE(ongThang_.all().size(), 1);
    }

    // An old pipe silent for 4 s gives way to a new session's, and its bridge closes: the stream
    // server sees that connection end.
    void aSilentPipeIsReplaced()
    {
        TestCaller first(pairing_->host());
        const QStringList before = candidatesAfter();
        QVERIFY(punchThrough(first, before.first()));
        QTRY_COMPARE_WITH_TIMEOUT(bridge_->accepted, 1, patienceMs);
        const QStringList fresh = candidatesAfter(before);
        first.pipe->close(QStringLiteral("test"));
        QTest::qWait(4200);
        TestCaller second(pairing_->host());
        QVERIFY(punchThrough(second, fresh.first()));
        QTRY_COMPARE_WITH_TIMEOUT(bridge_->accepted, 2, patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(bridge_->ended, 1, patienceMs);
    }

    // Once a pipe closed: no health, the peer cleared, and the probe port hears the keep-alive
    // again from the socket of the punches to come.
    void afterAPipeClosed()
    {
        std::mutex lock;
        std::map<quint16, int> heard;
        const auto responder = ProbeResponder::start(0, [&](QByteArrayView datagram, const sockaddr_storage& sender) {
            const auto endpoint = P2P::endpointBytes(sender);
            std::lock_guard hold(lock);
            if (endpoint)
                ++heard[endpoint->port];
            return P2P::probeReply(datagram, sender);
        });
        QVERIFY(responder);
        // The server names the test's probe endpoint in a "ready" of its own.
        const QString stun = QStringLiteral("127.0.0.1:%1").arg(responder->port());
        const QStringList before = candidatesAfter();
        QVERIFY(pairing_->sendToHost(identity_->id(), QStringLiteral(R"({"type":"ready","id":"%1","stun":"%2"})").arg(identity_->id(), stun)));
        QTRY_COMPARE_WITH_TIMEOUT(link_->stun(), stun, patienceMs);
        const QStringList probed = candidatesAfter(before);

        TestCaller caller(pairing_->host());
        QVERIFY(punchThrough(caller, probed.first()));
        QTRY_COMPARE_WITH_TIMEOUT(bridge_->accepted, 1, patienceMs);
        caller.pipe->close(QStringLiteral("test"));
        QTRY_COMPARE_WITH_TIMEOUT(ongThang_.all().size(), 2, patienceMs);
        QCOMPARE(ongThang_.all().last(), QString());
        QVERIFY(!link_->directPipeHealth().has_value());
        QTRY_COMPARE_WITH_TIMEOUT(bridge_->ended, 1, patienceMs);

        const quint16 next = P2P::candidateEndpoint(candidatesAfter(probed).first())->port;
        const auto heardFrom = [&] {
            std::lock_guard hold(lock);
            return heard[next];
        };
        const int now = heardFrom();
        QTRY_VERIFY_WITH_TIMEOUT(heardFrom() >= now + 2, patienceMs);
    }

    // A new control connection probes anew: the server hears other candidates.
    void aReconnectProbesAnew()
    {
        const QStringList before = candidatesAfter();
        link_->reconnect();
        const QStringList after = candidatesAfter(before);
        QVERIFY(after.first() != before.first());
    }
};

QTEST_GUILESS_MAIN(HostDirectPathTest)
#include "host_direct_path_test.moc"
