#include "host/server/stream_server.h"

#include "base/testing/heap_in_use.h"
#include "base/text_format.h"
#include "base/testing/temporary_stream_log.h"
#include "host/server/testing/frame_collector.h"
#include "host/server/testing/server_fixture.h"
#include "protocol/store/l10n.h"
#include "protocol/store/user_text.h"

#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <atomic>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ryn;
using namespace std::chrono_literals;
using net::SessionConnection;
using test::FrameCollector;
using test::ServerFixture;
using test::TestViewer;

namespace {

constexpr int patienceMs = 20000;

// The wall clock of a test: it moves only when told.
struct TestClock {
    std::atomic<qint64> msecs = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();

    StreamServer::Clock clock()
    {
        return [this] { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC); };
    }
    void advance(std::chrono::milliseconds step) { msecs += step.count(); }
};

struct Report {
    QString path;
    QList<double> figures;
};

// The rate the session runs at, set as the link adaptation sets it: by a service, through what
// the server lends its services.
class RateService : public SessionService {
public:
    RateService(SessionHost& host, qint64 bitsPerSecond) : host_(host), bitsPerSecond_(bitsPerSecond) {}
    QList<StreamMessage::Type> messageTypes() const override { return {}; }
    void handleMessage(StreamMessage::Type, const QByteArray&, const SessionConnection::Ptr&) override {}
    void sessionStarted(const SessionConnection::Ptr&) override { host_.linkState().setLinkBitsPerSecond(bitsPerSecond_); }

private:
    SessionHost& host_;
    const qint64 bitsPerSecond_;
};

// The ways a guest comes in.
enum class Path { lan, relayed, directPipe };

// A server with one guest, admitted as the program admits one: a viewer proved the passcode over
// TCP, through the relay, or over the loopback bridge of a direct pipe. The application's events
// from then on, and the pairing link's reports, are recorded.
struct GuestFixture {
    TestClock time;
    test::ServerFixture f{{}, nullptr, time.clock()};
    StreamServer& server = f.server;
    ServerFixture::Relayed relayed;
    std::unique_ptr<TestViewer> direct;
    TestViewer* viewer = nullptr;
    SessionConnection::Ptr hostEnd;
    QList<bool> sessionChanges;
    QList<Report> reports;

    explicit GuestFixture(Path way = Path::lan, qint64 bitsPerSecond = 0)
    {
        server.setEvents({.onSessionChange = [this](bool active) { sessionChanges.append(active); }});
        StreamServerPairing pairing;
        pairing.guiBaoCaoChatLuong = [this](const QString& path, double rtt, double jitter, double loss, double kbps,
                                            double seconds, double punch) {
            reports.append({path, {rtt, jitter, loss, kbps, seconds, punch}});
        };
        pairing.ducLoMs = [] { return 42.0; };
        if (way == Path::directPipe)
            pairing.sucKhoeOngThang = [] { return std::optional<DirectPipe::Health>(DirectPipe::Health{}); };
        server.setPairing(std::move(pairing));
        if (bitsPerSecond > 0)
            server.queue().sync([this, bitsPerSecond] { server.addService(std::make_shared<RateService>(server, bitsPerSecond)); });
        if (way == Path::relayed) {
            relayed = f.relayed(QStringLiteral("777"));
            viewer = relayed.viewer.get();
        } else {
            if (way == Path::directPipe)
                server.setDirectPeer(QStringLiteral("777"));
            direct = TestViewer::overTcp(f.port());
            viewer = direct.get();
        }
        if (!viewer || !f.admit(*viewer) || !QTest::qWaitFor([this] { return sessionChanges.endsWith(true); }, patienceMs))
            return;
        hostEnd = way == Path::relayed ? relayed.hostEnd() : f.onlyConnection();
        sessionChanges.clear();
    }
    bool admitted() const { return hostEnd != nullptr; }
};

// A viewer on a blocking socket of its own that proves the passcode and from then on only writes:
// it never reads a byte of what the host sends.
class DeafViewer {
public:
    explicit DeafViewer(quint16 port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // No call waits for ever.
        const timeval limit{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in host{};
        host.sin_family = AF_INET;
        host.sin_port = htons(port);
        host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&host), sizeof host) == 0;
    }
    ~DeafViewer() { ::close(fd_); }

    bool prove(const QString& passcode, const QString& machineID)
    {
        QByteArray greeting(StreamMessage::headerSize + StreamSecurity::helloSize, Qt::Uninitialized);
        if (!connected_ || ::recv(fd_, greeting.data(), size_t(greeting.size()), MSG_WAITALL) != greeting.size())
            return false;
        const auto hello = StreamSecurity::verifyHostHello(greeting.sliced(StreamMessage::headerSize));
        if (!hello)
            return false;
        test::Proof proof = test::proofOf(*hello, passcode, machineID);
        keys_ = proof.keys;
        return write(StreamMessage::encodeFrame(StreamMessage::authProof, proof.payload));
    }
    // False once the host has closed the connection.
    bool sendSealed(StreamMessage::Type type, QByteArrayView payload)
    {
        return write(*StreamSecurity::sealFrame(type, payload, keys_->send, ++counter_));
    }

private:
    bool write(QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes = bytes.sliced(sent);
        }
        return true;
    }

    const int fd_;
    bool connected_ = false;
    std::optional<SessionKeys> keys_;
    quint64 counter_ = 0;
};

} // namespace

Q_DECLARE_METATYPE(Path)

class StreamServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(environment_.start()); }

    // A port another program holds is traded at once for one the system chooses, and the server
    // says which; viewers reach the port it took, on IPv6 as on IPv4; stopped, it lets that go,
    // and a later start has the port it asks for once that is free.
    void aHeldPortIsTradedForAnother()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        const quint16 port = holder.serverPort();
        StreamServer server;
        server.setPort(port);
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();
        server.start();
        QTRY_VERIFY_WITH_TIMEOUT(server.isRunning(), patienceMs);
        const quint16 taken = server.listeningPort();
        QVERIFY(taken != 0 && taken != port);
        QCOMPARE(server.message(), fillPlaceholders(L10n::shared().t(QStringLiteral("client.portTaken")),
                                                    {QString::number(port), QString::number(taken)}));
        QVERIFY(test::TemporaryStreamLog::contents().mid(logStart).contains(
            QString::fromUtf8("cổng %1 đang có chương trình khác giữ — nghe ở cổng %2").arg(port).arg(taken)));
        for (const QHostAddress& address : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
            QTcpSocket probe;
            probe.connectToHost(address, taken);
            QVERIFY2(probe.waitForConnected(5000), qPrintable(address.toString()));
        }

        server.stop();
        QVERIFY(!server.isRunning());
        QCOMPARE(server.listeningPort(), 0);
        holder.close();
        server.start();
        QTRY_VERIFY_WITH_TIMEOUT(server.isRunning(), patienceMs);
        QCOMPARE(server.listeningPort(), port);
        QVERIFY(server.message().isNull());
    }

    // Without its port the server takes only the sessions handed to it; a later start that asks
    // for the port opens it, and one that does not closes it again.
    void listensOnlyWhenAsked()
    {
        // A start without the port says that the server takes only the sessions handed to it.
        const QString handedOnly = QString::fromUtf8("không mở cổng nghe: chỉ nhận phiên máy chủ ghép nối chuyển tới");
        const test::TemporaryStreamLog::Mark before = test::TemporaryStreamLog::mark();
        StreamServer server;
        server.setPort(0);
        server.start(false);
        QCOMPARE(test::TemporaryStreamLog::since(before).count(handedOnly), 1);
        QVERIFY(!server.listens());
        QTest::qWait(100);
        QVERIFY(!server.isRunning());
        QCOMPARE(server.listeningPort(), 0);
        server.start();
        QTRY_VERIFY(server.isRunning());
        const quint16 port = server.listeningPort();
        QVERIFY(port != 0);
        server.start(false);
        QTRY_VERIFY(!server.isRunning());
        QCOMPARE(server.listeningPort(), 0);
        QCOMPARE(test::TemporaryStreamLog::since(before).count(handedOnly), 2);
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!probe.waitForConnected(1000));
    }

    // The first listener says nothing when it opens; a second start changes nothing.
    void opensOnTheFirstTry()
    {
        StreamServer server;
        server.setPort(0);
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();
        server.start();
        QTRY_VERIFY(server.isRunning());
        QVERIFY(server.listeningPort() != 0);
        const quint16 port = server.listeningPort();
        server.start();
        QTest::qWait(50);
        QCOMPARE(server.listeningPort(), port);
        QVERIFY(!test::TemporaryStreamLog::contents().mid(logStart).contains(QStringLiteral("đã mở lại")));
    }

    // stop from the server queue runs inline; from another thread it waits. Either way every
    // connection is cancelled and the guest is forgotten.
    void stopFromAnyThread_data()
    {
        QTest::addColumn<bool>("fromServerQueue");
        QTest::newRow("server queue") << true;
        QTest::newRow("another thread") << false;
    }
    void stopFromAnyThread()
    {
        QFETCH(bool, fromServerQueue);
        GuestFixture f;
        QVERIFY(f.admitted());
        QTRY_VERIFY(!f.server.clientDescription().isEmpty());
        SerialQueue other(QStringLiteral("test.other"));
        const SerialQueue& caller = fromServerQueue ? f.server.queue() : other;
        caller.sync([&f] { f.server.stop(); });
        QTRY_VERIFY(!f.server.isRunning());
        QVERIFY(f.server.clientDescription().isEmpty());
        QVERIFY(!f.server.clientSince().isValid());
        QCOMPARE(f.hostEnd->state(), SessionConnection::State::cancelled);
        QVERIFY(!test::ServerProbe(f.server).guest());
        QVERIFY(!test::ServerProbe(f.server).holdsKeys(f.hostEnd));
        QVERIFY(f.viewer->waitClosed());
    }

    // A viewer that sends 1 MiB pings and never reads their pongs is disconnected for not reading,
    // while what the host holds for it stays within 64 MB.
    void aViewerThatNeverReadsIsDisconnected()
    {
        test::ServerFixture f;
        QVERIFY(f.started);
        DeafViewer viewer(f.port());
        QVERIFY(viewer.prove(f.passcode(), test::ServerFixture::machineID));
        QTRY_VERIFY(test::ServerProbe(f.server).guest() != nullptr);
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();
        const auto before = qint64(test::heapInUse());
        qint64 most = 0;
        const QByteArray ping(1 << 20, 'p');
        int pings = 0;
        // Without a bound the host would hold them all: 200 MiB.
        while (pings < 200 && viewer.sendSealed(StreamMessage::ping, ping)) {
            ++pings;
            most = std::max(most, qint64(test::heapInUse()) - before);
        }
        QVERIFY2(most < 64'000'000, qPrintable(QStringLiteral("%1 bytes more after %2 pings").arg(most).arg(pings)));
        QVERIFY(pings < 200);
        QTRY_VERIFY_WITH_TIMEOUT(test::TemporaryStreamLog::contents().mid(logStart).contains(
                                     QStringLiteral("127.0.0.1 không đọc những gì máy gửi")),
                                 patienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(f.onlyConnection() == nullptr, patienceMs);
    }

    // A kick sends "chu-may-ngat", ends the session at once (with its report, naming the path the
    // session took) and cancels the connection 0.35 s later.
    void kickEndsTheSession()
    {
        GuestFixture f;
        QVERIFY(f.admitted());
        QCOMPARE(f.server.clientDescription(), QStringLiteral("127.0.0.1:%1").arg(f.hostEnd->peerPort()));
        f.time.advance(7s);
        f.server.kickGuest();
        const test::FrameCollector& viewer = *f.viewer->frames;
        QTRY_VERIFY(viewer.first(StreamMessage::kicked).has_value());
        QCOMPARE(viewer.first(StreamMessage::kicked)->payload, QByteArray("chu-may-ngat"));
        QVERIFY(viewer.first(StreamMessage::kicked)->sealed);
        QTRY_COMPARE(f.sessionChanges, QList<bool>({false}));
        QVERIFY(f.viewer->waitClosed());
        QCOMPARE(f.hostEnd->state(), SessionConnection::State::cancelled);
        QVERIFY(f.server.clientDescription().isEmpty());
        QCOMPARE(f.reports.size(), 1);
        QCOMPARE(f.reports.first().path, QStringLiteral("lan"));
        // No adaptation set the rate: the session ran at the guest session's default.
        QCOMPARE(f.reports.first().figures, QList<double>({0, 0, 0, EncoderRate::defaultBitsPerSecond / 1000.0, 7, 42}));

        // Without a guest a kick does nothing.
        f.server.kickGuest();
        QTest::qWait(50);
        QCOMPARE(f.sessionChanges.size(), 1);
    }

    // A session of 5 s or more is reported when its viewer leaves, with the path it took and the
    // rate it ran at; a shorter one is not.
    void endOfSessionReport_data()
    {
        QTest::addColumn<int>("millis");
        QTest::addColumn<Path>("way");
        QTest::addColumn<QString>("path");
        QTest::newRow("4.9 s") << 4900 << Path::lan << QString();
        QTest::newRow("5.0 s over the local network") << 5000 << Path::lan << QStringLiteral("lan");
        QTest::newRow("relayed") << 9000 << Path::relayed << QStringLiteral("ws");
        QTest::newRow("direct pipe") << 9000 << Path::directPipe << QStringLiteral("p2p");
    }
    void endOfSessionReport()
    {
        QFETCH(int, millis);
        QFETCH(Path, way);
        QFETCH(QString, path);
        GuestFixture f(way, 2500000);
        QVERIFY(f.admitted());
        f.time.advance(std::chrono::milliseconds(millis));
        f.viewer->connection->cancel();
        QTRY_COMPARE(f.sessionChanges, QList<bool>({false}));
        QCOMPARE(f.reports.size(), path.isEmpty() ? 0 : 1);
        if (!path.isEmpty()) {
            QCOMPARE(f.reports.first().path, path);
            QCOMPARE(f.reports.first().figures, QList<double>({0, 0, 0, 2500, millis / 1000.0, 42}));
        }
        QCOMPARE(f.server.queue().sync([&f] { return f.server.guestSession().linkBitsPerSecond(); }), EncoderRate::defaultBitsPerSecond);
    }

    // The server driven only as the program drives it and judged only by what the program sees: the
    // application's events and the pairing link's hooks installed, the port opened, a caller's
    // session pipe handed over by the pairing link, the same caller's direct pipe arriving over its
    // loopback bridge in its place, the owner's kick from the panel, the stop. The person reads the
    // caller by its address as the pairing link saw it, never by the server's name for it nor by
    // the bridge's loopback end, and its move onto the direct pipe as the same session on another
    // path.
    void drivenAsTheProgramDrivesIt()
    {
        TestClock time;
        StreamServer server(nullptr, {}, time.clock());
        server.identity().loadOrCreate();
        server.identity().adoptServerID(ServerFixture::machineID);
        QList<QPair<QString, bool>> arrivals;
        QList<bool> sessions;
        QList<bool> moves;
        server.setEvents({.onSessionChange = [&sessions](bool active) { sessions.append(active); },
                          .onClientArrived =
                              [&arrivals](const QString& peer, bool viaRelay, bool tookOver) {
                                  QVERIFY(!tookOver);
                                  arrivals.append({peer, viaRelay});
                              },
                          .onClientPathChanged = [&moves](bool viaRelay) { moves.append(viaRelay); }});
        std::atomic<bool> pipeRuns = false;
        QList<Report> reports;
        StreamServerPairing pairing;
        pairing.sucKhoeOngThang = [&pipeRuns] {
            return pipeRuns ? std::optional<DirectPipe::Health>(DirectPipe::Health{}) : std::nullopt;
        };
        pairing.guiBaoCaoChatLuong = [&reports](const QString& path, double rtt, double jitter, double loss, double kbps,
                                                double seconds, double punch) {
            reports.append({path, {rtt, jitter, loss, kbps, seconds, punch}});
        };
        server.setPairing(std::move(pairing));
        server.setPort(0);
        server.start();
        QTRY_VERIFY_WITH_TIMEOUT(server.isRunning(), patienceMs);
        const QString passcode = server.identity().passcode();

        // A caller whose offer showed no address is said to be of unknown address.
        test::ConnectionPair unnamedPipe = test::webSocketPair(server.queue().thread());
        QVERIFY(unnamedPipe.isValid());
        TestViewer unnamed(unnamedPipe.far);
        server.acceptRelayConnection(unnamedPipe.near, QStringLiteral("viewer-5eaec9.d887551ccfce"));
        QVERIFY(unnamed.prove(passcode, ServerFixture::machineID));
        QTRY_COMPARE(arrivals, (QList<QPair<QString, bool>>{{L10n::shared().t(QStringLiteral("client.viewer.addressUnknown")), true}}));
        QCOMPARE(server.clientDescription(), L10n::shared().t(QStringLiteral("client.viewer.addressUnknown")));
        time.advance(6s);
        server.kickGuest();
        QVERIFY(unnamed.waitClosed());
        QTRY_VERIFY(server.clientDescription().isEmpty());
        arrivals.clear();
        sessions.clear();
        reports.clear();

        // The pairing link saw where a caller called from, then joined its session pipe and
        // handed it over.
        server.setCallerAddress(QStringLiteral("777"), QStringLiteral("198.51.100.7"));
        test::ConnectionPair pipe = test::webSocketPair(server.queue().thread());
        QVERIFY(pipe.isValid());
        TestViewer relayed(pipe.far);
        server.acceptRelayConnection(pipe.near, QStringLiteral("777"));
        // Every path of one dial proves with the dial's key.
        const auto dialKey = crypto::X25519PrivateKey::generate();
        QVERIFY(relayed.prove(passcode, ServerFixture::machineID, dialKey));
        QTRY_VERIFY_WITH_TIMEOUT(relayed.frames->first(StreamMessage::hello).has_value(), patienceMs);
        QTRY_COMPARE(arrivals, (QList<QPair<QString, bool>>{{QStringLiteral("198.51.100.7"), true}}));
        QCOMPARE(server.clientDescription(), QStringLiteral("198.51.100.7"));
        QVERIFY(server.clientViaRelay());
        const QDateTime since = server.clientSince();

        // Its hole punch succeeded at the caller's public mapping: the direct pipe's loopback
        // bridge takes the relayed session's place.
        time.advance(1s);
        server.setCallerAddress(QStringLiteral("777"), QStringLiteral("203.0.113.1"));
        server.setDirectPeer(QStringLiteral("777"));
        pipeRuns = true;
        const auto bridge = TestViewer::overTcp(server.listeningPort());
        QVERIFY(bridge->prove(passcode, ServerFixture::machineID, dialKey));
        QTRY_VERIFY_WITH_TIMEOUT(bridge->frames->first(StreamMessage::hello).has_value(), patienceMs);
        QTRY_VERIFY(relayed.frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(relayed.frames->first(StreamMessage::kicked)->payload, QByteArray("khach-khac-vao"));
        QVERIFY(relayed.waitClosed());
        QTRY_COMPARE(moves, QList<bool>({false}));
        QVERIFY(!server.clientViaRelay());
        QCOMPARE(server.clientDescription(), QStringLiteral("203.0.113.1"));
        QCOMPARE(server.clientSince(), since);
        QCOMPARE(arrivals.size(), qsizetype(1));

        // The owner ends the session from the panel.
        time.advance(6s);
        server.kickGuest();
        QTRY_VERIFY(bridge->frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(bridge->frames->first(StreamMessage::kicked)->payload, QByteArray("chu-may-ngat"));
        QVERIFY(bridge->waitClosed());
        // One session from the caller's arrival to the kick, across its move.
        QTRY_COMPARE(sessions, QList<bool>({true, false}));
        QVERIFY(server.clientDescription().isEmpty());
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().path, QStringLiteral("p2p"));
        QCOMPARE(reports.first().figures.at(4), 6.0);

        // Stopped, it lets its port go and takes nobody in.
        const quint16 port = server.listeningPort();
        server.stop();
        QVERIFY(!server.isRunning());
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!late.waitForConnected(1000));
    }

    // Two viewers behind one address, which the pairing server names alike, each proving the
    // passcode with a key of its own: the second, calling while the first is served, takes its
    // place in a session of its own, from its own start, told as having taken another's place.
    void aSecondViewerBehindOneAddressHasASessionOfItsOwn()
    {
        TestClock time;
        ServerFixture f({}, nullptr, time.clock());
        struct Arrival {
            QString peer;
            bool tookOver = false;
            bool operator==(const Arrival&) const = default;
        };
        QList<Arrival> arrivals;
        QList<bool> moves;
        f.server.setEvents({.onClientArrived = [&arrivals](const QString& peer, bool,
                                                           bool tookOver) { arrivals.append({peer, tookOver}); },
                            .onClientPathChanged = [&moves](bool viaRelay) { moves.append(viaRelay); }});
        f.server.setCallerAddress(QStringLiteral("777"), QStringLiteral("198.51.100.7"));
        const ServerFixture::Relayed first = f.relayed(QStringLiteral("777"));
        QVERIFY(first.viewer && f.admit(*first.viewer));
        QTRY_COMPARE(arrivals, QList<Arrival>({{QStringLiteral("198.51.100.7"), false}}));
        const QDateTime firstSince = f.server.clientSince();

        time.advance(3s);
        const ServerFixture::Relayed second = f.relayed(QStringLiteral("777"));
        QVERIFY(second.viewer && f.admit(*second.viewer));
        QTRY_COMPARE(arrivals.size(), qsizetype(2));
        QCOMPARE(arrivals.last(), (Arrival{QStringLiteral("198.51.100.7"), true}));
        QCOMPARE(f.server.clientSince(), firstSince.addSecs(3));
        QVERIFY(moves.isEmpty());
        QTRY_VERIFY(first.viewer->frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(first.viewer->frames->first(StreamMessage::kicked)->payload, QByteArray("khach-khac-vao"));
    }

    // A caller refused while the machine is controlled is named as the card names a viewer: where
    // the pairing link saw it, never by the pairing server's name for it. The note holds while the
    // session it was refused for runs, and goes with it, however it ends.
    void aBusyRefusalGoesWithTheSession_data()
    {
        QTest::addColumn<bool>("kicked");
        QTest::newRow("the owner ends it") << true;
        QTest::newRow("the viewer leaves") << false;
    }
    void aBusyRefusalGoesWithTheSession()
    {
        QFETCH(bool, kicked);
        GuestFixture f;
        QVERIFY(f.admitted());
        f.server.setCallerAddress(QStringLiteral("viewer-c076ae.6004d5"), QStringLiteral("198.51.100.9"));
        const ServerFixture::Relayed caller = f.f.relayed(QStringLiteral("viewer-c076ae.6004d5"));
        QVERIFY(caller.viewer && caller.viewer->prove(f.f.passcode(), ServerFixture::machineID));
        QTRY_VERIFY(caller.viewer->frames->first(StreamMessage::kicked).has_value());
        QCOMPARE(caller.viewer->frames->first(StreamMessage::kicked)->payload, QByteArray("may-dang-ban"));
        const QString refusal = UserText(QStringLiteral("client.refused.busy"), {QStringLiteral("198.51.100.9")}).in(L10n::shared());
        QTRY_COMPARE(f.server.message(), refusal);
        QVERIFY(caller.viewer->waitClosed());
        QTest::qWait(200);
        QCOMPARE(f.server.message(), refusal);

        if (kicked)
            f.server.kickGuest();
        else
            f.viewer->connection->cancel();
        QTRY_COMPARE(f.sessionChanges, QList<bool>({false}));
        QVERIFY(f.server.message().isEmpty());
    }

private:
    test::ServerTestEnvironment environment_;
};

QTEST_GUILESS_MAIN(StreamServerTest)
#include "stream_server_test.moc"
