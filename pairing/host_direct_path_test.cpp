// The host's direct path on loopback: the real pairing server in-process, the host's real pairing
// link, a listener standing in for the stream server, and viewers written here that call with a
// 127.0.0.1 candidate and punch only the host's candidate as the server saw it.
#include "base/serial_queue.h"
#include "base/testing/temporary_stream_log.h"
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

#include <atomic>
#include <map>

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

// A viewer of the test's: its own socket, a call through the server, and a punch towards the
// host's first candidate only.
class TestCaller {
public:
    explicit TestCaller(const QString& server) : call_(server) {}

    QString candidate() const { return QStringLiteral("127.0.0.1:%1").arg(socket->port()); }

    // The ticket for a call to `id`, or nothing.
    std::optional<QJsonObject> call(const QString& id)
    {
        if (!call_.waitConnected())
            return std::nullopt;
        call_.send({{"v", 1}, {"role", "viewer"}, {"target", id}, {"cands", QJsonArray{candidate()}}});
        return call_.next(QStringLiteral("ticket"));
    }

    // Punches `peer` for `session` from `punchAt` (ms since 1970); the host's address, or nothing.
    std::optional<QString> punch(const QString& peer, const QString& session, qint64 punchAt, double windowSeconds = 8.0)
    {
        return P2P::punchAsViewer(*socket, {peer}, P2P::punchToken(session),
                                  P2P::WallClock::time_point(std::chrono::milliseconds(punchAt)), [] { return false; },
                                  2.0, windowSeconds, 0.25);
    }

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
    test::PairingClient call_;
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

    // An offer the server "makes" to the host for a session of the test's, punching at once.
    bool offer(const QString& session, const QString& viewerCandidate, qint64 punchAt)
    {
        const QJsonObject offer{{"type", "offer"}, {"session", session}, {"from", "test"},
                                {"peer_cands", QJsonArray{viewerCandidate}}, {"punch_at", double(punchAt)}};
        return pairing_->sendToHost(identity_->id(), QString::fromUtf8(QJsonDocument(offer).toJson(QJsonDocument::Compact)));
    }

    // A call of `caller`'s punched through to a pipe bridged to the listener; the session's name.
    QString punchThrough(TestCaller& caller, const QString& hostCandidate)
    {
        const QString session = QStringLiteral("s-%1").arg(caller.socket->port());
        const qint64 punchAt = QDateTime::currentMSecsSinceEpoch() + 300;
        if (!offer(session, caller.candidate(), punchAt))
            return {};
        const auto host = caller.punch(hostCandidate, session, punchAt);
        if (!host)
            return {};
        caller.openPipe(*host, pipeTimes());
        return session;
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
        link_ = std::make_unique<PairingLink>(*identity_, RelayLink::SessionHandler{}, link);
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
        const auto host = caller.punch(candidates.first(), ticket->value("session").toString(),
                                       qint64(ticket->value("punch_at").toDouble()));
        QVERIFY(host);
        caller.openPipe(*host, pipeTimes());
        QTRY_VERIFY_WITH_TIMEOUT(bridge_->bytes.contains("hello from the viewer"), patienceMs);
        QCOMPARE(ongThang_.all().size(), 1);
        QVERIFY2(ongThang_.all().first().startsWith(QStringLiteral("viewer-")), qPrintable(ongThang_.all().first()));
        QVERIFY(link_->directPipeHealth().has_value());
        QVERIFY(link_->ducLoMs() > 0);
        QVERIFY(log_.contents().contains(QStringLiteral("P2P: ống thẳng đã mở với ")));
    }

    // A second offer takes over: the first punch stops at its next round, long before its window.
    void aSecondOfferStopsTheFirstPunch()
    {
        const QStringList candidates = candidatesAfter();
        TestCaller silent(pairing_->host());
        TestCaller other(pairing_->host());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(offer(QStringLiteral("first"), silent.candidate(), now));
        QVERIFY(offer(QStringLiteral("second"), other.candidate(), now + 3000));
        const QRegularExpression stopped(QStringLiteral("P2P: không đục được lỗ tới 1 ứng viên sau (\\d+) giây"));
        QTRY_VERIFY_WITH_TIMEOUT(stopped.match(log_.contents()).hasMatch(), patienceMs);
        // Its window was 30 s: it stopped at a round soon after its first burst.
        QVERIFY(stopped.match(log_.contents()).captured(1).toInt() < 10);
    }

    // A punch for the open pipe's session keeps that pipe.
    void theOpenPipesSessionKeepsIt()
    {
        TestCaller first(pairing_->host());
        const QStringList before = candidatesAfter();
        const QString session = punchThrough(first, before.first());
        QVERIFY(!session.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(bridge_->accepted, 1, patienceMs);
        // The next punches go out from a socket probed afresh.
        const QStringList fresh = candidatesAfter(before);
        TestCaller again(pairing_->host());
        const qint64 punchAt = QDateTime::currentMSecsSinceEpoch() + 300;
        QVERIFY(offer(session, again.candidate(), punchAt));
        QVERIFY(again.punch(fresh.first(), session, punchAt));
        QTRY_VERIFY_WITH_TIMEOUT(log_.contents().contains(QStringLiteral("P2P: đã có ống thẳng đang chạy — giữ nó, bỏ lượt tới ")),
                                 patienceMs);
        QCOMPARE(bridge_->ended, 0);
        QCOMPARE(ongThang_.all(), QStringList{"test"});
    }

    // An old pipe silent for 4 s gives way to a new session's, and its bridge closes: the stream
    // server sees that connection end.
    void aSilentPipeIsReplaced()
    {
        TestCaller first(pairing_->host());
        const QStringList before = candidatesAfter();
        QVERIFY(!punchThrough(first, before.first()).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(bridge_->accepted, 1, patienceMs);
        const QStringList fresh = candidatesAfter(before);
        first.pipe->close(QStringLiteral("test"));
        QTest::qWait(4200);
        TestCaller second(pairing_->host());
        QVERIFY(!punchThrough(second, fresh.first()).isEmpty());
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
        QVERIFY(!punchThrough(caller, probed.first()).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(bridge_->accepted, 1, patienceMs);
        caller.pipe->close(QStringLiteral("test"));
        QTRY_COMPARE_WITH_TIMEOUT(ongThang_.all(), (QStringList{"test", ""}), patienceMs);
        QVERIFY(!link_->directPipeHealth().has_value());
        QTRY_COMPARE_WITH_TIMEOUT(bridge_->ended, 1, patienceMs);

        const quint16 next = quint16(P2P::parseHostPort(candidatesAfter(probed).first())->second);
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
