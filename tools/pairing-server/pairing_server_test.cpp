/*
 * Runs a PairingServer in-process on loopback, rebuilt before each test with that test's options,
 * and drives it through pairing clients, raw TCP sockets and UDP datagrams, checking both what
 * clients hear and what the server's inspection calls report. Most setup goes through restart,
 * which replaces server_ and sets host_ to the text clients dial; cleanup destroys the server, so
 * no connection or binding carries into the next test. Knobs force refusals and silences the
 * server would not choose itself, and a few tests enter a network namespace to call from several
 * IPv6 addresses of one /64. The log is captured from the start, so tests can search what the
 * server wrote.
 */
#include "tools/pairing-server/pairing_server.h"

#include "base/serial_queue.h"
#include "base/testing/temporary_stream_log.h"
#include "pairing/relay_dialer.h"
#include "platform/crypto/random.h"
#include "platform/net/testing/network_namespaces.h"
#include "protocol/session/stream_security.h"
#include "protocol/udp/public_address_probe.h"
#include "protocol/udp/socket_address.h"
#include "protocol/udp/udp_socket.h"
#include "tools/pairing-server/binding_store.h"
#include "tools/pairing-server/testing/pairing_calls.h"
#include "tools/pairing-server/testing/pairing_clients.h"
#include "tools/pairing-server/testing/raw_client.h"
#include "tools/pairing-server/testing/stun_client.h"

#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <memory>

using namespace ryn;
using namespace ryn::pairing_server;
using namespace std::chrono_literals;
using Client = test::PairingClient;
using Host = test::PairingHost;
using test::HeardMessage;
using test::RawClient;
using test::call;
using test::idOf;
using test::hostJoin;
using test::join;
using test::joined;
using test::joinedAsHost;
using test::loopbackOptions;
using test::reasonOf;
using test::registeredHost;
using test::sessionOfCall;
using test::wait;
using test::upgradeRequest;

constexpr int patienceMs = Client::patienceMs;

namespace {

// A datagram to the probe port from a fresh socket, and the reply; nothing when none came within
// `waitSeconds` (short where none is expected).
std::optional<QByteArray> probe(const QString& endpoint, const QByteArray& datagram,
                                std::shared_ptr<UDPSocket>* from = nullptr, double waitSeconds = 2.0)
{
    // A new socket for each probe, so `from` can hand it back and a test can compare the address
    // the server reports with this socket's port.
    auto socket = UDPSocket::create();
    const auto targets = P2P::resolve(endpoint);
    // A socket that cannot be made or an endpoint that does not resolve gives nothing, the same
    // result as an unanswered datagram.
    if (!socket || targets.isEmpty())
        return std::nullopt;
    socket->send(datagram, targets.first());
    if (from)
        *from = socket;
    // receive waits up to waitSeconds; tests that expect no reply pass 0.3 to keep the wait short.
    const auto reply = socket->receive(waitSeconds);
    return reply ? std::optional<QByteArray>(reply->bytes) : std::nullopt;
}

// Reads every message of a session connection until it ends, each handed to `take`.
void readEach(const net::SessionConnection::Ptr& connection, std::function<void(const QByteArray&)> take)
{
    // The callback holds the connection only weakly and asks for the next message after each one,
    // so reading goes on until the connection closes or is released elsewhere.
    connection->receive(1 << 20, [weak = std::weak_ptr(connection), take](net::SessionConnection::Received received) {
        // A closed connection ends the chain: nothing more is asked for.
        if (received.closed)
            return;
        take(received.bytes);
        if (const auto alive = weak.lock())
            readEach(alive, take);
    });
}

// Eight addresses of one IPv6 /64 and one of another, on the loopback of a network namespace of
// the test's own, which the test thread enters for as long as this lives: servers and clients it
// starts meanwhile live there.
class SlashSixtyFour {
public:
    // An address of the next /64.
    static inline const QString elsewhere = QStringLiteral("fd00:77:0:1::9");

    // The namespace gets the eight callers and the one address elsewhere; the thread enters it
    // only if it was created, so inside() is false wherever creation failed.
    explicit SlashSixtyFour(const QString& tag) : namespace_(tag, callers() + QStringList{elsewhere})
    {
        if (namespace_.create())
            visit_.emplace(namespace_.name());
    }

    // Tests skip when this is false, that is, when the namespace could not be made or entered.
    bool inside() const { return visit_ && visit_->isInside(); }
    // i runs from 2 to 9: fd00:77::2 through fd00:77::9, eight addresses of the /64 fd00:77::/64.
    static QStringList callers()
    {
        QStringList addresses;
        for (int i = 2; i < 10; ++i)
            addresses << QStringLiteral("fd00:77::%1").arg(i);
        return addresses;
    }
    // A single plain listener on ::1 with a port chosen at bind time, which the callers' IPv6
    // addresses reach inside the namespace.
    static ServerOptions serverOptions()
    {
        ServerOptions options = loopbackOptions();
        options.plain = {ListenAddress{QHostAddress(QHostAddress::LocalHostIPv6), 0}};
        return options;
    }

private:
    test::LoopbackNamespace namespace_;
    std::optional<test::NamespaceVisit> visit_;
};

// The "type" of the server's first answer to `message`, sent from `from` to the first listener.
QString typeOfCallFrom(const QString& from, quint16 port, const QJsonObject& message)
{
    // The raw client connects to the server on ::1 from `from`, so the server sees that address as
    // the caller.
    RawClient client(port, QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress(from));
    // An empty answer to the upgrade means the server refused the connection before switching
    // protocols.
    if (client.upgrade(upgradeRequest()).isEmpty())
        return QStringLiteral("(no upgrade)");
    // 0x81 sends the compact JSON as one final text frame.
    client.sendFrame(0x81, QJsonDocument(message).toJson(QJsonDocument::Compact));
    // Only the first message is read: its type says whether the call got a ticket or an error.
    const QList<QByteArray> messages = client.read(1);
    // Neither parenthesised text can be a server type, so a refused upgrade and a silent server
    // stay apart from every real answer.
    return messages.isEmpty() ? QStringLiteral("(nothing)")
                              : QJsonDocument::fromJson(messages.first()).object().value("type").toString();
}

} // namespace

class PairingServerTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    // Rebuilt by restart for each test and destroyed by cleanup.
    std::unique_ptr<PairingServer> server_;
    // The server's first plain listener with its bound port; it changes with every restart.
    QString host_;

    // A registered host, a call to it, and the host's side of the call's pipe, joined.
    struct Call {
        std::unique_ptr<Host> host;
        QString session;
        std::unique_ptr<Client> hostSide;
    };
    // Registers a new host, calls it from a fresh viewer to get a session, and joins that session
    // as the host; if any step fails the result is empty. The pipe is then left waiting for its
    // viewer side.
    std::optional<Call> callWithItsHostSide()
    {
        Call call{registeredHost(host_), QString(), nullptr};
        // sessionOfCall runs only when registration succeeded, and joinedAsHost only when there is
        // a session.
        const auto session = call.host ? sessionOfCall(host_, idOf(*call.host)) : std::nullopt;
        call.hostSide = session ? joinedAsHost(host_, *call.host, *session) : nullptr;
        if (!call.hostSide)
            return std::nullopt;
        call.session = *session;
        return call;
    }

    void restart(const ServerOptions& options)
    {
        // The old server is destroyed first: its stop saves the bindings, which a restart with the
        // same data file has to read back.
        server_.reset();
        server_ = std::make_unique<PairingServer>(options);
        const auto error = server_->start();
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        host_ = server_->host();
    }

private slots:
    // Capture starts before any server exists, so every log line of the run is searchable.
    void initTestCase() { QVERIFY(log_.start()); }

    void init() { restart(loopbackOptions()); }
    void cleanup() { server_.reset(); }

    // How a proven key comes to its machine ID.
    void registration_data()
    {
        QTest::addColumn<QString>("boundBefore"); // an ID this key holds already
        QTest::addColumn<QString>("otherKeyHolds"); // an ID another key holds
        QTest::addColumn<QString>("claimed");
        QTest::addColumn<bool>("goodSignature");
        QTest::addColumn<QString>("expected"); // an ID; "new" for a fresh one; "auth", "bad_request"
        QTest::newRow("a new key gets a new ID") << "" << "" << "" << true << "new";
        QTest::newRow("a new key keeps a valid ID nobody holds") << "" << "" << "123456782" << true << "123456782";
        QTest::newRow("a claim with a wrong check digit is replaced") << "" << "" << "123456789" << true << "new";
        QTest::newRow("a claim that is not nine digits is replaced") << "" << "" << "12345" << true << "new";
        QTest::newRow("a key keeps its ID") << "555555556" << "" << "" << true << "555555556";
        QTest::newRow("a key keeps its ID whatever it claims") << "555555556" << "" << "123456782" << true
                                                               << "555555556";
        QTest::newRow("an ID held by another key") << "" << "987654324" << "987654324" << true << "auth";
        QTest::newRow("an ID held by another key, whatever this key holds")
            << "555555556" << "987654324" << "987654324" << true << "auth";
        QTest::newRow("a bad signature") << "" << "" << "" << false << "auth";
    }

    void registration()
    {
        QFETCH(QString, boundBefore);
        QFETCH(QString, otherKeyHolds);
        QFETCH(QString, claimed);
        QFETCH(bool, goodSignature);
        QFETCH(QString, expected);

        const auto key = crypto::Ed25519PrivateKey::generate();
        // The rows' earlier bindings are made before the host under test says hello: one this key
        // already holds, or one held by another key.
        if (!boundBefore.isEmpty())
            QVERIFY(Host(host_, key).registerAs(boundBefore));
        if (!otherKeyHolds.isEmpty())
            QVERIFY(registeredHost(host_, otherKeyHolds));

        Host host(host_, key);
        QVERIFY(host.waitConnected());
        host.hello(claimed.isEmpty() ? QJsonObject() : QJsonObject{{QStringLiteral("id"), claimed}});
        const auto challenge = host.next(QStringLiteral("challenge"));
        QVERIFY(challenge);
        const QString nonce = challenge->value(QLatin1StringView("nonce")).toString();
        // A real challenge's nonce decodes to 32 bytes.
        QCOMPARE(crypto::decodeBase64(nonce.toLatin1())->size(), 32);
        // With goodSignature false the answer is signed by an unrelated key, which must fail like
        // a claim the key cannot prove.
        host.send(test::answerTo(nonce, goodSignature ? key : crypto::Ed25519PrivateKey::generate()));
        // heard()[0] is the challenge, so the verdict is the second message.
        QTRY_VERIFY_WITH_TIMEOUT(host.heard().size() >= 2, patienceMs);
        const HeardMessage reply = host.heard()[1];
        // An auth refusal also ends the connection.
        if (expected == u"auth") {
            QCOMPARE(reply.type(), QStringLiteral("error"));
            QCOMPARE(reasonOf(reply.object()), expected);
            QVERIFY(host.waitEnded());
            return;
        }
        QCOMPARE(reply.type(), QStringLiteral("ready"));
        const QString id = reply.object()->value(QLatin1StringView("id")).toString();
        // Every ID handed out is nine characters that pass the device ID check.
        QVERIFY(StreamSecurity::isValidDeviceID(id) && id.size() == 9);
        // A new ID must differ from every ID the row names, including a claim that was rejected.
        if (expected == u"new")
            QVERIFY(id != claimed && id != boundBefore && id != otherKeyHolds);
        else
            QCOMPARE(id, expected);
        QCOMPARE(reply.object()->value(QLatin1StringView("waiting")).toInt(-1), 0);
        QCOMPARE(reply.object()->value(QLatin1StringView("stun")).toString(),
                 QStringLiteral("127.0.0.1:%1").arg(server_->probePort()));
        // The server binds the ID to the key that signed the answer.
        QCOMPARE(server_->hostByID(id)->publicKey, key.publicKey());
        QVERIFY(server_->hostByID(id)->registered);
    }

    void helloWithoutAUsableKeyIsABadRequest()
    {
        Client client(host_);
        QVERIFY(client.waitConnected());
        // A hello whose pub is no usable key is refused with bad_request, and the connection is
        // ended.
        client.send(QJsonObject{{QStringLiteral("role"), QStringLiteral("host")}, {QStringLiteral("pub"), "AAAA"}});
        QCOMPARE(reasonOf(client.next(QStringLiteral("error"))), QStringLiteral("bad_request"));
        QVERIFY(client.waitEnded());
    }

    // A second connection with the same key and ID takes over: the first is closed with a close
    // frame, the ID keeps one control connection and stays registered.
    void aNewerRegistrationClosesTheOlder()
    {
        const auto key = crypto::Ed25519PrivateKey::generate();
        Host first(host_, key);
        QVERIFY(first.registerAs());
        const QString id = idOf(first);
        Host second(host_, key);
        QVERIFY(second.registerAs(id));
        QVERIFY(first.waitEnded());
        QVERIFY(first.closedByFrame());
        QTRY_COMPARE_WITH_TIMEOUT(server_->hostByID(id)->controlConnections, 1, patienceMs);
        QVERIFY(!second.ended());
        QVERIFY(server_->hostByID(id)->registered);
    }

    void waitersAreCountedAndToldWhenTheHostComesOnline()
    {
        const auto host = registeredHost(host_);
        QVERIFY(host);
        const QString id = idOf(*host);
        // Closing the host's connection leaves the ID known but unregistered, so each wait gets
        // the offline hint.
        host->close();
        QTRY_VERIFY_WITH_TIMEOUT(!server_->hostByID(id)->registered, patienceMs);

        Client first(host_);
        Client second(host_);
        for (Client* waiter : {&first, &second}) {
            QVERIFY(waiter->waitConnected());
            waiter->send(wait(id));
            QCOMPARE(waiter->next(QStringLiteral("waiting"))->value("hint").toString(), QStringLiteral("offline"));
        }
        Host back(host_, host->key());
        const auto ready = back.registerAs(id);
        QVERIFY(ready);
        // The new ready counts both waiters; each then hears host_online and is closed.
        QCOMPARE(ready->value("waiting").toInt(), 2);
        for (Client* waiter : {&first, &second}) {
            QVERIFY(waiter->next(QStringLiteral("host_online")));
            QVERIFY(waiter->waitEnded());
        }
        // A wait for a host that is online is answered at once.
        Client late(host_);
        QVERIFY(late.waitConnected());
        late.send(wait(id));
        QVERIFY(late.next(QStringLiteral("host_online")));
    }

    void ticketAndOfferShareTheSessionAndPunchTime()
    {
        ServerOptions options = loopbackOptions();
        // The offer must carry max_kbps 800, and both messages a punch time 1500 ms ahead.
        options.relayKbps = 800;
        options.punchDelay = 1500ms;
        restart(options);
        // The host registers with a public and a LAN candidate and a LAN address, which the ticket
        // passes on as registered.
        const QStringList hostCands{QStringLiteral("203.0.113.9:40001"), QStringLiteral("192.168.1.20:40001")};
        const auto host = registeredHost(host_, QString(),
                                         QJsonObject{{QStringLiteral("lan"), QStringLiteral("192.168.1.20")},
                                                     {QStringLiteral("cands"), QJsonArray::fromStringList(hostCands)}});
        QVERIFY(host);
        const QString id = idOf(*host);

        QString firstFrom;
        // Two calls from the same address check that the server's name for the caller stays the
        // same.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Client viewer(host_);
            QVERIFY(viewer.waitConnected());
            QJsonObject claim = call(id, {QStringLiteral("198.51.100.4:5000"), QStringLiteral("127.0.0.1:5000"),
                                          QStringLiteral("192.168.1.7:5000")});
            // The caller's own "from" is sent only to show it is not what the host hears.
            claim.insert(QStringLiteral("from"), QStringLiteral("pretender"));
            // Taken before sending, so punch_at is bounded on both sides: with before = 1000 and
            // the ticket read at 1040, punch_at must lie in 2500 to 2540.
            const qint64 before = QDateTime::currentMSecsSinceEpoch();
            viewer.send(claim);
            const auto ticket = viewer.next(QStringLiteral("ticket"));
            const auto offer = host->next(QStringLiteral("offer"));
            QVERIFY(ticket && offer);
            // The same 32-character session is in the ticket and the offer, so both sides join one
            // pipe.
            const QString session = ticket->value("session").toString();
            QCOMPARE(session.size(), 32);
            QCOMPARE(offer->value("session").toString(), session);
            const qint64 punchAt = qint64(ticket->value("punch_at").toDouble());
            QCOMPARE(qint64(offer->value("punch_at").toDouble()), punchAt);
            QVERIFY(punchAt >= before + 1500 && punchAt <= QDateTime::currentMSecsSinceEpoch() + 1500);
            // The ticket carries the host's LAN address, port and candidates as registered, and
            // the server's probe endpoint.
            QCOMPARE(ticket->value("lan").toString(), QStringLiteral("192.168.1.20"));
            QCOMPARE(ticket->value("port").toInt(), 5910);
            QCOMPARE(ticket->value("peer_cands").toVariant().toStringList(), hostCands);
            QCOMPARE(ticket->value("stun").toString(), server_->stun());
            // Only where the caller calls from: loopback, the address of every client behind a
            // proxy, tells nothing of the caller's network.
            QCOMPARE(offer->value("peer_cands").toVariant().toStringList(),
                     QStringList{QStringLiteral("127.0.0.1:5000")});
            QCOMPARE(offer->value("max_kbps").toInt(), 800);
            // The caller is named by the server, the same for every call from its address.
            const QString from = offer->value("from").toString();
            QVERIFY(from.startsWith(QStringLiteral("viewer-")));
            if (attempt == 0)
                firstFrom = from;
            QCOMPARE(from, firstFrom);
            QVERIFY(viewer.waitEnded());
        }
    }

    void knobsShapeTicketsAndChallenges()
    {
        // Tickets lose lan and punch_at, and the challenge's nonce becomes fixed text; the host
        // answers it the usual way and still registers.
        PairingKnobs knobs;
        knobs.ticketsWithoutLan = true;
        knobs.ticketsWithoutPunchAt = true;
        knobs.nonce = QStringLiteral("AAEC"); // three bytes
        server_->setKnobs(knobs);
        Host host(host_);
        QVERIFY(host.waitConnected());
        host.hello(QJsonObject{{QStringLiteral("lan"), QStringLiteral("192.168.1.20")}});
        QCOMPARE(host.next(QStringLiteral("challenge"))->value("nonce").toString(), QStringLiteral("AAEC"));
        host.send(test::answerTo(QStringLiteral("AAEC"), host.key()));
        const auto ready = host.next(QStringLiteral("ready"));
        QVERIFY(ready);
        Client viewer(host_);
        QVERIFY(viewer.waitConnected());
        viewer.send(call(ready->value("id").toString()));
        const auto ticket = viewer.next(QStringLiteral("ticket"));
        QVERIFY(ticket);
        // Only the ticket loses punch_at; the offer to the host keeps it.
        QVERIFY(!ticket->contains("lan") && !ticket->contains("punch_at"));
        QVERIFY(host.next(QStringLiteral("offer"))->contains("punch_at"));

        // Knobs are replaced whole: this set turns the earlier ones off and only overrides the
        // ticket's lan.
        knobs = PairingKnobs{};
        knobs.ticketLan = QStringLiteral("10.9.8.7");
        server_->setKnobs(knobs);
        Client named(host_);
        QVERIFY(named.waitConnected());
        named.send(call(ready->value("id").toString()));
        const auto namedTicket = named.next(QStringLiteral("ticket"));
        QVERIFY(namedTicket);
        QCOMPARE(namedTicket->value("lan").toString(), QStringLiteral("10.9.8.7"));
    }

    void silencedRepliesAreNotSent()
    {
        PairingKnobs knobs;
        knobs.noChallenge = true;
        server_->setKnobs(knobs);
        Host quiet(host_);
        QVERIFY(quiet.waitConnected());
        quiet.hello();
        // quiet gets no challenge; waiting for the server to log its hello ensures the hello was
        // handled before the knobs change below.
        QTRY_VERIFY_WITH_TIMEOUT(test::TemporaryStreamLog::contents().contains(
                                     QStringLiteral("chào từ 127.0.0.1:%1").arg(quiet.socket().localPort())),
                                 patienceMs);

        knobs = PairingKnobs{};
        knobs.noReady = true;
        knobs.noPong = true;
        knobs.noCallReply = true;
        server_->setKnobs(knobs);
        Host unready(host_);
        QVERIFY(unready.waitConnected());
        unready.hello();
        const auto challenge = unready.next(QStringLiteral("challenge"));
        QVERIFY(challenge);
        unready.send(test::answerTo(challenge->value("nonce").toString(), unready.key()));
        // Registered all the same: a call reaches it, though its pings go unanswered.
        QTRY_COMPARE_WITH_TIMEOUT(server_->hosts().size(), 1, patienceMs);
        // The host list is the only sign of registration, since ready is held back; this ping must
        // go unanswered under noPong.
        unready.send(QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}});
        Client viewer(host_);
        QVERIFY(viewer.waitConnected());
        viewer.send(call(server_->hosts().first().id));
        QVERIFY(unready.next(QStringLiteral("offer")));
        // Nothing else is on its way: the offer left after everything the others were due.
        QTest::qWait(100);
        QVERIFY(quiet.heard().isEmpty());
        // The viewer hears no ticket under noCallReply, though the host got the offer.
        QVERIFY(viewer.heard().isEmpty());
        // unready heard the challenge and the offer only: no ready and no pong.
        QCOMPARE(unready.heard().size(), 2);
    }

    void callRefusals_data()
    {
        QTest::addColumn<QString>("target"); // "host": the registered host; "asleep": the same after a bye
        QTest::addColumn<QString>("forced");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not nine digits") << "12345" << "" << "bad_request";
        QTest::newRow("not digits") << "12345678x" << "" << "bad_request";
        QTest::newRow("nobody registered") << "123456782" << "" << "offline";
        QTest::newRow("asleep after its bye") << "asleep" << "" << "offline";
        QTest::newRow("forced") << "host" << "expired" << "expired";
    }

    void callRefusals()
    {
        QFETCH(QString, target);
        QFETCH(QString, forced);
        QFETCH(QString, reason);
        const auto host = registeredHost(host_);
        QVERIFY(host);
        // A bye marks the host asleep while its connection stays open; a call to it is still
        // refused as offline.
        if (target == u"asleep") {
            host->send(QJsonObject{{QStringLiteral("op"), QStringLiteral("bye")}, {QStringLiteral("why"), "sleep"}});
            QTRY_VERIFY_WITH_TIMEOUT(server_->hostByID(idOf(*host))->byeAt.has_value(), patienceMs);
        }
        if (target == u"host" || target == u"asleep")
            target = idOf(*host);
        // A forced reason refuses a call even to a host that is registered and online.
        if (!forced.isEmpty()) {
            PairingKnobs knobs;
            knobs.callReason = forced;
            server_->setKnobs(knobs);
        }
        Client viewer(host_);
        QVERIFY(viewer.waitConnected());
        viewer.send(call(target));
        QCOMPARE(reasonOf(viewer.next(QStringLiteral("error"))), reason);
        QVERIFY(viewer.waitEnded());
        // No refusal leaves a pipe waiting for a side.
        QVERIFY(server_->pendingJoins().isEmpty());
    }

    void callsBeyondTheRateOfAnAddressAreRefused()
    {
        ServerOptions options = loopbackOptions();
        // A burst of 3 with one more call each hour: of five calls from one address, three are
        // handled (offline, as nobody holds the ID) and the fourth and fifth get rate_limit.
        options.limits.callBurst = 3;
        options.limits.callEvery = 1h;
        restart(options);
        QStringList reasons;
        for (int attempt = 0; attempt < 5; ++attempt) {
            Client viewer(host_);
            QVERIFY(viewer.waitConnected());
            viewer.send(call(QStringLiteral("123456782")));
            reasons << reasonOf(viewer.next(QStringLiteral("error")));
        }
        QCOMPARE(reasons, (QStringList{"offline", "offline", "offline", "rate_limit", "rate_limit"}));
    }

    // Eight addresses of one IPv6 /64 are one caller: they share its calls, the host hears one
    // name for them, and only candidates in that /64 reach the host; the next /64 is another.
    void anIPv6SlashSixtyFourIsOneCaller()
    {
        // The namespace lives to the end of the test; the server and every raw client are made
        // inside it.
        const SlashSixtyFour lan(QStringLiteral("pair-calls"));
        if (!lan.inside())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        ServerOptions options = SlashSixtyFour::serverOptions();
        // A burst of 4 shared by the eight addresses of one /64: calls one to four get tickets,
        // five to eight errors.
        options.limits.callBurst = 4;
        options.limits.callEvery = 1h;
        restart(options);
        const auto host = registeredHost(host_);
        QVERIFY(host);
        const QString id = idOf(*host);
        const quint16 port = server_->plainPorts().first();

        QStringList replies;
        QSet<QString> names;
        for (const QString& caller : lan.callers()) {
            // Each caller offers a candidate on its own address and one on the other /64; only its
            // own reaches the host.
            const QString own = QStringLiteral("[%1]:40001").arg(caller);
            replies << typeOfCallFrom(caller, port, call(id, {own, QStringLiteral("[%1]:40001").arg(lan.elsewhere)}));
            // A refused call sends no offer, so none is read for it.
            if (replies.last() != u"ticket")
                continue;
            const auto offer = host->next(QStringLiteral("offer"));
            QVERIFY(offer);
            names << offer->value("from").toString();
            QCOMPARE(offer->value("peer_cands").toVariant().toStringList(), QStringList{own});
        }
        QCOMPARE(replies, (QStringList{"ticket", "ticket", "ticket", "ticket", "error", "error", "error", "error"}));
        // All four offers name the caller the same.
        QCOMPARE(names.size(), 1);
        // The address in the next /64 has an allowance of its own: its call gets a ticket though
        // the /64 above spent all four.
        QCOMPARE(typeOfCallFrom(lan.elsewhere, port, call(id)), QStringLiteral("ticket"));
        const auto other = host->next(QStringLiteral("offer"));
        QVERIFY(other && !names.contains(other->value("from").toString()));
        // The next /64 of the same /48: the same networks, another caller.
        const QString name = *names.cbegin();
        const QString otherName = other->value("from").toString();
        QCOMPARE(otherName.section(QLatin1Char('.'), 0, 1), name.section(QLatin1Char('.'), 0, 1));
    }

    // A caller's name tells the host which networks it calls from, widest first, not its
    // address: addresses of one /24 share both networks, a /24 of the same /16 the first, another
    // /16 neither; each address has a name of its own.
    void aCallersNameTellsItsNetworks()
    {
        const auto host = registeredHost(host_);
        QVERIFY(host);
        const quint16 port = server_->plainPorts().first();
        QList<QStringList> names;
        for (const QString from : {"127.0.5.1", "127.0.5.2", "127.0.6.1", "127.1.5.1"}) {
            RawClient caller(port, QHostAddress(QHostAddress::LocalHost), QHostAddress(from));
            // Each raw client binds its own 127/8 address, so the server sees four callers.
            QVERIFY(caller.upgrade(upgradeRequest()).startsWith("HTTP/1.1 101"));
            caller.sendFrame(0x81, QJsonDocument(call(idOf(*host))).toJson(QJsonDocument::Compact));
            const auto offer = host->next(QStringLiteral("offer"));
            QVERIFY(offer);
            const QString name = offer->value("from").toString();
            QVERIFY2(name.startsWith(QStringLiteral("viewer-")), qPrintable(name));
            names << name.split(QLatin1Char('.'));
            // Every name is viewer- followed by three dot-separated parts.
            QCOMPARE(names.last().size(), 3);
        }
        QCOMPARE(names[1][0], names[0][0]);
        QCOMPARE(names[1][1], names[0][1]);
        QVERIFY(names[1][2] != names[0][2]);
        QCOMPARE(names[2][0], names[0][0]);
        QVERIFY(names[2][1] != names[0][1]);
        QVERIFY(names[3][0] != names[0][0]);
        QVERIFY(names[3][1] != names[0][1]);
    }

    // The connections of one /64 count together against the cap of one address.
    void anIPv6SlashSixtyFourSharesOneConnectionCap()
    {
        // Three addresses of the /64 fill the cap of 3; a fourth address of the same /64 is
        // refused before the upgrade, while the address in the next /64 is accepted.
        const SlashSixtyFour lan(QStringLiteral("pair-caps"));
        if (!lan.inside())
            QSKIP("network namespaces cannot be made here (needs root and iproute2)");
        ServerOptions options = SlashSixtyFour::serverOptions();
        options.limits.connectionsPerAddress = 3;
        restart(options);
        const quint16 port = server_->plainPorts().first();
        std::vector<std::unique_ptr<RawClient>> held;
        const QHostAddress server(QHostAddress::LocalHostIPv6);
        for (const QString& caller : lan.callers().first(3)) {
            held.push_back(std::make_unique<RawClient>(port, server, QHostAddress(caller)));
            QCOMPARE(held.back()->upgrade(upgradeRequest()), QByteArray("HTTP/1.1 101 Switching Protocols"));
        }
        RawClient refused(port, server, QHostAddress(lan.callers().last()));
        QVERIFY(refused.upgrade(upgradeRequest()).isEmpty());
        RawClient other(port, server, QHostAddress(lan.elsewhere));
        QCOMPARE(other.upgrade(upgradeRequest()), QByteArray("HTTP/1.1 101 Switching Protocols"));
    }

    void waitHints()
    {
        ServerOptions options = loopbackOptions();
        // waiting repeats every 300 ms, so a second one arrives quickly.
        options.times.waitingEvery = 300ms;
        restart(options);
        Client unknown(host_);
        QVERIFY(unknown.waitConnected());
        unknown.send(wait(QStringLiteral("123456782")));
        // An ID nobody registered gets the unknown hint.
        QCOMPARE(unknown.next(QStringLiteral("waiting"))->value("hint").toString(), QStringLiteral("unknown"));
        // Told again at every interval.
        QVERIFY(unknown.next(QStringLiteral("waiting")));

        const auto host = registeredHost(host_);
        QVERIFY(host);
        const QString id = idOf(*host);
        // A wake time an hour ahead, in seconds since the epoch.
        const qint64 wakeAt = QDateTime::currentSecsSinceEpoch() + 3600;
        host->send(QJsonObject{{QStringLiteral("op"), QStringLiteral("bye")},
                               {QStringLiteral("why"), QStringLiteral("sleep")},
                               {QStringLiteral("wake_at"), wakeAt}});
        QTRY_VERIFY_WITH_TIMEOUT(server_->hostByID(id)->byeAt.has_value(), patienceMs);
        QCOMPARE(server_->hostByID(id)->wakeAt, std::optional<qint64>(wakeAt));
        // Closed after its bye, the host is unregistered but asleep, so a waiter gets the asleep
        // hint with the wake time it gave.
        host->close();
        QTRY_VERIFY_WITH_TIMEOUT(!server_->hostByID(id)->registered, patienceMs);

        Client sleeper(host_);
        QVERIFY(sleeper.waitConnected());
        sleeper.send(wait(id));
        const auto asleep = sleeper.next(QStringLiteral("waiting"));
        QCOMPARE(asleep->value("hint").toString(), QStringLiteral("asleep"));
        QCOMPARE(qint64(asleep->value("wake_at").toDouble()), wakeAt);
        QVERIFY(asleep->value("asleep_for").toDouble() >= 0);
        // asleep_for grows between two waiting messages while the host stays away.
        const auto later = sleeper.next(QStringLiteral("waiting"));
        QVERIFY(later->value("asleep_for").toDouble() > asleep->value("asleep_for").toDouble());

        // Registering again ends the sleep: the waiter hears the host is online.
        Host back(host_, host->key());
        QVERIFY(back.registerAs(id));
        QVERIFY(sleeper.next(QStringLiteral("host_online")));
        // Registering again clears byeAt.
        QVERIFY(!server_->hostByID(id)->byeAt);
    }

    void forcedWaitAndJoinReasons()
    {
        PairingKnobs knobs;
        // The forced wait reason replaces the waiting with the unknown hint that an unregistered
        // ID would otherwise get.
        knobs.waitReason = QStringLiteral("rate_limit");
        knobs.joinReason = QStringLiteral("expired");
        server_->setKnobs(knobs);
        Client waiter(host_);
        QVERIFY(waiter.waitConnected());
        waiter.send(wait(QStringLiteral("123456782")));
        QCOMPARE(reasonOf(waiter.next(QStringLiteral("error"))), QStringLiteral("rate_limit"));
        Client joiner(host_);
        QVERIFY(joiner.waitConnected());
        joiner.send(join(QStringLiteral("anything"), QStringLiteral("viewer")));
        QCOMPARE(reasonOf(joiner.next(QStringLiteral("error"))), QStringLiteral("expired"));
    }

    void reportsAndContactUpdatesAreKept()
    {
        const auto host = registeredHost(host_);
        QVERIFY(host);
        const QJsonObject report{{QStringLiteral("duong"), QStringLiteral("ws")}, {QStringLiteral("rtt"), 12.5}};
        host->send(QJsonObject{{QStringLiteral("op"), QStringLiteral("report")}, {QStringLiteral("report"), report}});
        // The lan op replaces the host's LAN address and candidates, which its view must show
        // afterwards.
        host->send(QJsonObject{{QStringLiteral("op"), QStringLiteral("lan")},
                               {QStringLiteral("port"), 5910},
                               {QStringLiteral("lan"), QStringLiteral("10.0.0.7")},
                               {QStringLiteral("cands"), QJsonArray{QStringLiteral("10.0.0.7:4000")}}});
        host->send(QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}});
        QVERIFY(host->next(QStringLiteral("pong")));
        QCOMPARE(server_->reports().size(), 1);
        QCOMPARE(server_->reports().first().value("report").toObject(), report);
        QCOMPARE(server_->reports().first().value("id").toString(), idOf(*host));
        const HostView view = *server_->hostByID(idOf(*host));
        QCOMPARE(view.lan, QStringLiteral("10.0.0.7"));
        QCOMPARE(view.cands, QStringList{QStringLiteral("10.0.0.7:4000")});
        // The log line quotes the report as JSON text.
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("báo chất lượng \"{\\\"duong\\\"")));
    }

    // A report as large as a message is kept whole for inspection, but the log keeps its first
    // 256 characters and its size.
    void aLargeReportIsLoggedCut()
    {
        const auto host = registeredHost(host_);
        QVERIFY(host);
        // 60000 characters, far more than the log keeps of a report.
        const QString filler(60000, QLatin1Char('x'));
        const QJsonObject report{{QStringLiteral("duong"), QStringLiteral("ws")}, {QStringLiteral("note"), filler}};
        host->send(QJsonObject{{QStringLiteral("op"), QStringLiteral("report")}, {QStringLiteral("report"), report}});
        host->send(QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}});
        QVERIFY(host->next(QStringLiteral("pong")));
        QCOMPARE(server_->reports().last().value("report").toObject(), report);
        const QString log = test::TemporaryStreamLog::contents();
        // The last log line about this host's report, cut at the next newline.
        const qsizetype line = log.lastIndexOf(QStringLiteral("máy %1 báo chất lượng").arg(idOf(*host)));
        QVERIFY(line >= 0);
        const QString logged = log.mid(line, log.indexOf(QLatin1Char('\n'), line) - line);
        // Under 400 characters: the first 256 of the report plus the prefix and the size.
        QVERIFY2(logged.size() < 400, qPrintable(QString::number(logged.size())));
        // The size given at the end is the full compact JSON's length, not the length logged.
        const qsizetype size = QJsonDocument(report).toJson(QJsonDocument::Compact).size();
        QVERIFY(logged.endsWith(QStringLiteral("… (%1 ký tự)").arg(size)));
    }

    void aSilentHostIsClosed()
    {
        ServerOptions options = loopbackOptions();
        // A host that sends nothing after registering is closed after 400 ms, and its ID is no
        // longer registered.
        options.times.hostSilence = 400ms;
        restart(options);
        const auto host = registeredHost(host_);
        QVERIFY(host);
        QVERIFY(host->waitEnded());
        QTRY_VERIFY_WITH_TIMEOUT(!server_->hostByID(idOf(*host))->registered, patienceMs);
    }

    // A registered host's pings are answered on its own connection and never reach the server's
    // logic, yet they are what keeps the host: one that pings outlives the silence limit many
    // times over, and its key is noted as seen while it pings.
    void aHostThatPingsIsKeptAndSeen()
    {
        QTemporaryDir folder;
        ServerOptions options = loopbackOptions();
        options.dataFile = folder.filePath(QStringLiteral("bindings.db"));
        // Twelve pings 250 ms apart, about 3 s: the host outlives the 1 s silence limit three
        // times over.
        options.times.hostSilence = 1s;
        options.times.bindingSeenStep = 0ms;
        restart(options);
        const auto host = registeredHost(host_);
        QVERIFY(host);
        const QString id = idOf(*host);
        const qint64 registeredAt = QDateTime::currentMSecsSinceEpoch();
        for (int ping = 0; ping < 12; ++ping) {
            host->send(QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}});
            QVERIFY(host->next(QStringLiteral("pong")));
            QTest::qWait(250);
        }
        QVERIFY(server_->hostByID(id)->registered);
        // stop saves the bindings, so the store can be read while the server object still exists.
        server_->stop();

        auto opened = BindingStore::open(options.dataFile, 0);
        QVERIFY(std::holds_alternative<std::unique_ptr<BindingStore>>(opened));
        const auto read = std::get<std::unique_ptr<BindingStore>>(opened)->read();
        QVERIFY(std::holds_alternative<Bindings>(read));
        // The stored seen time must be at least a second after registration, a time only the pings
        // could have moved it to.
        QVERIFY(std::get<Bindings>(read).value(id).seen >= registeredAt + 1000);
    }

    // The first side's messages wait for the second and then come in order, each with its own
    // kind; from then on messages cross both ways unchanged.
    void pipesCarryMessagesInOrderWithTheirKinds()
    {
        auto call = callWithItsHostSide();
        QVERIFY(call);
        const QString session = call->session;
        auto& hostSide = call->hostSide;
        // One pending join, with only the host's side in.
        QCOMPARE(server_->pendingJoins().size(), 1);
        QVERIFY(server_->pendingJoins().first().hostJoined && !server_->pendingJoins().first().viewerJoined);
        hostSide->socket().sendTextMessage(QStringLiteral("first"));
        hostSide->socket().sendBinaryMessage(QByteArray("\x00second", 7));
        hostSide->socket().sendTextMessage(QStringLiteral("{\"third\":3}"));
        // Bytes waiting for the viewer: 5 for "first", 7 for the binary message and 11 for
        // {"third":3}, 23 in all.
        QTRY_COMPARE_WITH_TIMEOUT(server_->pendingJoins().value(0).waitingBytes, qint64(5 + 7 + 11), patienceMs);

        auto viewerSide = joined(host_, session, QStringLiteral("viewer"));
        QVERIFY(viewerSide);
        // Four messages: the ok for the join, then the three in the order sent.
        QTRY_COMPARE_WITH_TIMEOUT(viewerSide->heard().size(), 4, patienceMs);
        const QList<HeardMessage> heard = viewerSide->heard();
        QCOMPARE(heard[1].kind, HeardMessage::Kind::text);
        QCOMPARE(heard[1].bytes, QByteArray("first"));
        QCOMPARE(heard[2].kind, HeardMessage::Kind::binary);
        QCOMPARE(heard[2].bytes, QByteArray("\x00second", 7));
        QCOMPARE(heard[3].kind, HeardMessage::Kind::text);
        // With both sides in, the session no longer waits.
        QVERIFY(server_->pendingJoins().isEmpty());

        viewerSide->socket().sendBinaryMessage("back");
        viewerSide->socket().sendTextMessage(QStringLiteral("again"));
        // The host side heard its own ok and the viewer's two messages.
        QTRY_COMPARE_WITH_TIMEOUT(hostSide->heard().size(), 3, patienceMs);
        QCOMPARE(hostSide->heard()[1].kind, HeardMessage::Kind::binary);
        QCOMPARE(hostSide->heard()[1].bytes, QByteArray("back"));
        QCOMPARE(hostSide->heard()[2].kind, HeardMessage::Kind::text);

        // A session frame of 8 MiB crosses whole.
        QByteArray large(8 * 1024 * 1024, Qt::Uninitialized);
        // A marker byte at every 4 KiB of the 8 MiB, the rest left as allocated; the whole buffer
        // is compared, so it must arrive unchanged.
        for (qsizetype i = 0; i < large.size(); i += 4096)
            large[i] = char(i / 4096);
        hostSide->socket().sendBinaryMessage(large);
        QTRY_COMPARE_WITH_TIMEOUT(viewerSide->heard().size(), 5, patienceMs);
        QVERIFY(viewerSide->heard()[4].bytes == large);

        // A side that closes closes the other.
        viewerSide->close();
        QVERIFY(hostSide->waitEnded());
        QVERIFY(hostSide->closedByFrame());
    }

    // The viewer joins with the client's own transport: what the host side sent while it waited
    // comes right behind the "ok", and the handed-over connection reads all of it, in order.
    void aPipeJoinedByThePairingSocketIsHandedOverWhole()
    {
        auto call = callWithItsHostSide();
        QVERIFY(call);
        // A short message then 48 KiB, so the handed-over connection must also read bytes that
        // came with or right after the ok.
        const QByteArray large(48 * 1024, 'g');
        call->hostSide->socket().sendBinaryMessage("greeting");
        call->hostSide->socket().sendBinaryMessage(large);
        QTRY_COMPARE_WITH_TIMEOUT(server_->pendingJoins().value(0).waitingBytes, qint64(8 + large.size()), patienceMs);

        struct Reads {
            QMutex lock;
            net::SessionConnection::Ptr pipe;
            QList<QByteArray> messages;
        };
        const auto reads = std::make_shared<Reads>();
        SerialQueue queue(QStringLiteral("test.pairing.viewer"));
        const auto socket = RelayDialer::makeConnection(host_);
        // The handler captures the socket itself; clearing it once the pipe is handed over ends
        // that self-reference.
        socket->setStateHandler([socket, reads, &queue, session = call->session](PairingSocket::State state,
                                                                                  const QString&) {
            if (state != PairingSocket::State::ready)
                return;
            // Joins as the viewer over the pairing socket, then waits for its first reply.
            socket->sendJoin(join(session, QStringLiteral("viewer")));
            socket->receive([socket, reads, &queue](PairingSocket::Received reply) {
                // Anything but ok leaves the pipe alone, and the test times out.
                if (!reply.object() || reply.object()->value("type") != QStringLiteral("ok"))
                    return;
                // The connection moves to the queue's thread with whatever the socket had already
                // read beyond the ok.
                const auto pipe = socket->handOver(queue.thread());
                {
                    QMutexLocker hold(&reads->lock);
                    reads->pipe = pipe;
                }
                socket->setStateHandler(nullptr);
                // Reading starts only once the pipe is stored, so the cleanup below always finds
                // it.
                pipe->start();
                readEach(pipe, [reads](const QByteArray& message) {
                    QMutexLocker hold(&reads->lock);
                    reads->messages << message;
                });
            });
        });
        socket->start(queue);
        const auto messages = [reads] {
            QMutexLocker hold(&reads->lock);
            return reads->messages;
        };
        QTRY_COMPARE_WITH_TIMEOUT(messages().size(), 2, patienceMs);
        QCOMPARE(messages()[0], QByteArray("greeting"));
        QVERIFY(messages()[1] == large);
        // The pipe belongs to the queue's thread, so it is cancelled and released there; the host
        // side then sees its pipe end.
        queue.sync([reads] {
            QMutexLocker hold(&reads->lock);
            reads->pipe->cancel();
            reads->pipe.reset();
        });
        QVERIFY(call->hostSide->waitEnded());
    }

    // Until the second side joins, the first sends a greeting, not its stream: past the buffer, in
    // one message or in several, it is closed and the session is gone.
    void aFirstSideThatSendsBeyondTheBufferIsClosed_data()
    {
        // Each row goes one byte past the default buffer: buffer + 1 in one message, or buffer and
        // then 1; with a buffer of 1000 that is 1001, or 1000 + 1.
        QTest::addColumn<QList<qsizetype>>("messages");
        const qsizetype buffer = ServerOptions().limits.pipeBuffer;
        QTest::newRow("one message past it") << QList<qsizetype>{buffer + 1};
        QTest::newRow("messages past it together") << QList<qsizetype>{buffer, 1};
    }

    void aFirstSideThatSendsBeyondTheBufferIsClosed()
    {
        QFETCH(QList<qsizetype>, messages);
        auto call = callWithItsHostSide();
        QVERIFY(call);
        const QString session = call->session;
        auto& hostSide = call->hostSide;
        for (const qsizetype size : messages)
            hostSide->socket().sendBinaryMessage(QByteArray(size, 'a'));
        QVERIFY(hostSide->waitEnded());
        // The session goes with its host side, so a viewer joining later is told expired.
        QTRY_VERIFY_WITH_TIMEOUT(server_->pendingJoins().isEmpty(), patienceMs);
        Client viewerSide(host_);
        QVERIFY(viewerSide.waitConnected());
        viewerSide.send(join(session, QStringLiteral("viewer")));
        QCOMPARE(reasonOf(viewerSide.next(QStringLiteral("error"))), QStringLiteral("expired"));
    }

    void joinsThatFindNoSideAreExpired()
    {
        ServerOptions options = loopbackOptions();
        // The host side left waiting alone is closed after 500 ms.
        options.times.pipeStale = 500ms;
        restart(options);
        auto call = callWithItsHostSide();
        QVERIFY(call);
        const QString session = call->session;
        auto& hostSide = call->hostSide;
        const auto refused = [this](const QJsonObject& join) {
            Client side(host_);
            side.waitConnected();
            side.send(join);
            return reasonOf(side.next(QStringLiteral("error")));
        };
        // Unknown session: expired. A second host join of a session whose host side is in:
        // expired. Role browser: bad_request.
        QCOMPARE(refused(join(QStringLiteral("no such session"), QStringLiteral("viewer"))), QStringLiteral("expired"));
        QCOMPARE(refused(hostJoin(*call->host, session)), QStringLiteral("expired"));
        QCOMPARE(refused(join(session, QStringLiteral("browser"))), QStringLiteral("bad_request"));
        // Left waiting past its time, the side is closed and the session expires.
        QVERIFY(hostSide->waitEnded());
        QCOMPARE(refused(join(session, QStringLiteral("viewer"))), QStringLiteral("expired"));
        QVERIFY(server_->pendingJoins().isEmpty());
    }

    void aDroppedPipeEndsBothSidesWithoutCloseFrames()
    {
        auto call = callWithItsHostSide();
        QVERIFY(call);
        auto viewerSide = joined(host_, call->session, QStringLiteral("viewer"));
        QVERIFY(viewerSide);
        // Both sides end without close frames: the server cuts the connections rather than closing
        // them.
        server_->dropPipe(call->session);
        QVERIFY(call->hostSide->waitEnded() && viewerSide->waitEnded());
        QVERIFY(!call->hostSide->closedByFrame() && !viewerSide->closedByFrame());
    }

    void probeRepliesOverIPv4()
    {
        const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(server_->probePort());
        std::shared_ptr<UDPSocket> from;
        const QByteArray nonce = crypto::randomBytes(P2P::nonceSize);
        const auto reply = probe(endpoint, P2P::probeRequest(nonce), &from);
        QVERIFY(reply);
        QCOMPARE(reply->size(), 27);
        QCOMPARE(P2P::parseProbeReply(*reply, nonce), QStringLiteral("127.0.0.1:%1").arg(from->port()));

        // A STUN binding request with a fresh transaction; its mapped address must name this
        // socket too.
        const QByteArray transaction = crypto::randomBytes(StunBinding::transactionSize);
        const auto stun = probe(endpoint, test::stunRequest(transaction), &from);
        QVERIFY(stun);
        QCOMPARE(test::stunMappedAddress(*stun, transaction), QStringLiteral("127.0.0.1:%1").arg(from->port()));
        // A request without the cookie, as libnice sends one, gets the answer RFC 3489 gives.
        const QByteArray classicTransaction = crypto::randomBytes(16);
        const auto classic = probe(endpoint, test::classicStunRequest(classicTransaction), &from);
        QVERIFY(classic);
        QCOMPARE(test::classicMappedAddress(*classic, classicTransaction), QStringLiteral("127.0.0.1:%1").arg(from->port()));

        // Malformed datagrams get no reply within 0.3 s: text that begins like a probe, and a STUN
        // request with its first two bytes changed.
        QVERIFY(!probe(endpoint, QByteArray("RYA1 but not a request"), nullptr, 0.3));
        QVERIFY(!probe(endpoint, test::stunRequest(transaction).replace(0, 2, "\x01\x11"), nullptr, 0.3));
    }

    // Skipped where the socket is not dual-stack, ::1 does not resolve, or no reply comes over
    // ::1.
    void probeRepliesOverIPv6()
    {
        auto socket = UDPSocket::create();
        if (!socket || !socket->dualStack() || P2P::resolve(QStringLiteral("[::1]:9")).isEmpty())
            QSKIP("This machine has no IPv6 loopback for a dual-stack socket.");
        const QString endpoint = QStringLiteral("[::1]:%1").arg(server_->probePort());
        std::shared_ptr<UDPSocket> from;
        const QByteArray nonce = crypto::randomBytes(P2P::nonceSize);
        const auto reply = probe(endpoint, P2P::probeRequest(nonce), &from);
        if (!reply)
            QSKIP("No reply over ::1: IPv6 loopback is off on this machine.");
        QCOMPARE(reply->size(), 39);
        // The probe parser writes the full IPv6 form and the STUN reader the compressed one; both
        // must name ::1 with this socket's port.
        QCOMPARE(P2P::parseProbeReply(*reply, nonce), QStringLiteral("[0:0:0:0:0:0:0:1]:%1").arg(from->port()));
        const QByteArray transaction = crypto::randomBytes(StunBinding::transactionSize);
        const auto stun = probe(endpoint, test::stunRequest(transaction), &from);
        QCOMPARE(test::stunMappedAddress(stun.value_or(QByteArray()), transaction),
                 QStringLiteral("[::1]:%1").arg(from->port()));
    }

    void probeRepliesAreRateLimitedPerAddress()
    {
        ServerOptions options = loopbackOptions();
        // A burst of 2 with one more each hour: two probes are answered, the next two are not.
        options.limits.probeBurst = 2;
        options.limits.probeEvery = 1h;
        restart(options);
        const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(server_->probePort());
        for (int attempt = 0; attempt < 2; ++attempt)
            QVERIFY(probe(endpoint, P2P::probeRequest(crypto::randomBytes(P2P::nonceSize))));
        for (int attempt = 0; attempt < 2; ++attempt)
            QVERIFY(!probe(endpoint, P2P::probeRequest(crypto::randomBytes(P2P::nonceSize)), nullptr, 0.3));
    }

    void bindingsSurviveARestart()
    {
        QTemporaryDir folder;
        ServerOptions options = loopbackOptions();
        options.dataFile = folder.filePath(QStringLiteral("bindings.db"));
        restart(options);
        const auto key = crypto::Ed25519PrivateKey::generate();
        Host first(host_, key);
        QVERIFY(first.registerAs());
        const QString id = idOf(first);
        // stop closes the host's connection and saves the bindings; restart reuses the same data
        // file.
        server_->stop();
        QVERIFY(first.waitEnded());

        restart(options);
        Host again(host_, key);
        // The key gets its ID back without claiming it, and another key that claims it is refused
        // with auth.
        QCOMPARE(again.registerAs()->value("id").toString(), id);
        Host other(host_);
        other.waitConnected();
        other.hello(QJsonObject{{QStringLiteral("id"), id}});
        other.send(test::answerTo(other.next(QStringLiteral("challenge"))->value("nonce").toString(), other.key()));
        QCOMPARE(reasonOf(other.next(QStringLiteral("error"))), QStringLiteral("auth"));
    }

    void anUnreadableDataFileIsNeitherUsedNorOverwritten()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("bindings.json"));
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // Truncated JSON: start must fail with an error naming the file and leave its bytes as
        // they were.
        broken.write("{\"hosts\": [truncated");
        broken.close();
        ServerOptions options = loopbackOptions();
        options.dataFile = file;
        PairingServer server(options);
        const auto error = server.start();
        QVERIFY(error && error->contains(file));
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), QByteArray("{\"hosts\": [truncated"));
    }

    // Whatever a connection sends, it is closed or ignored, and the others go on.
    void badInputClosesOnlyItsOwnConnection_data()
    {
        // Each row is the first message a stranger sends; every one must end that connection and
        // leave the registered host answering.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<bool>("binary");
        QTest::newRow("not JSON") << QByteArray("hello?") << false;
        QTest::newRow("a JSON list") << QByteArray("[1,2]") << false;
        QTest::newRow("no kind") << QByteArray("{\"role\":\"admin\"}") << false;
        QTest::newRow("binary first") << QByteArray("\x00\x01\x02", 3) << true;
        QTest::newRow("host with junk") << QByteArray("{\"role\":\"host\",\"pub\":7}") << false;
        QTest::newRow("call with junk") << QByteArray("{\"role\":\"viewer\",\"target\":[1],\"cands\":{}}") << false;
        QTest::newRow("join with junk") << QByteArray("{\"op\":\"join\",\"session\":null,\"role\":1}") << false;
        // Far larger than any other row.
        QTest::newRow("too large") << QByteArray(70000, '{') << false;
    }

    void badInputClosesOnlyItsOwnConnection()
    {
        QFETCH(QByteArray, first);
        QFETCH(bool, binary);
        const auto host = registeredHost(host_);
        QVERIFY(host);
        Client stranger(host_);
        QVERIFY(stranger.waitConnected());
        if (binary)
            stranger.socket().sendBinaryMessage(first);
        else
            stranger.socket().sendTextMessage(QString::fromUtf8(first));
        // The stranger is closed; the host still gets its pong and is the only connection left.
        QVERIFY(stranger.waitEnded());
        host->send(QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}});
        QVERIFY(host->next(QStringLiteral("pong")));
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 1, patienceMs);
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("máy chủ ghép nối")));
    }

    void requestsThatAreNoWebSocketAreRefused()
    {
        // A GET without an upgrade is answered 400 and closed; 20000 bytes with no line end are
        // closed too.
        RawClient client(server_->plainPorts().first());
        QCOMPARE(client.upgrade("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), QByteArray("HTTP/1.1 400 Bad Request"));
        QVERIFY(client.waitEnded());
        RawClient endless(server_->plainPorts().first());
        QVERIFY(endless.socket().waitForConnected(patienceMs));
        endless.socket().write(QByteArray(20000, 'G'));
        QVERIFY(endless.waitEnded());
    }

    void theViewerPageIsServedBesideTheWebSockets()
    {
        ServerOptions options = loopbackOptions();
        // With the page folder set, GET / with a query is answered 200 with index.html's bytes,
        // and a path that climbs out of the folder gets 404.
        options.pageFolder = ServerOptions::defaultPageFolder();
        restart(options);
        QVERIFY(server_->servesPage());
        const quint16 port = server_->plainPorts().first();
        RawClient page(port);
        QCOMPARE(page.upgrade("GET /?id=123456789 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(page.waitEnded());
        QFile index(options.pageFolder + QStringLiteral("/index.html"));
        QVERIFY(index.open(QIODevice::ReadOnly));
        QCOMPARE(page.socket().readAll(), index.readAll());
        RawClient outside(port);
        QCOMPARE(outside.upgrade("GET /../README.md HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                 QByteArray("HTTP/1.1 404 Not Found"));
        // A broken upgrade is refused as before, and WebSockets work on the same port.
        RawClient broken(port);
        // An upgrade whose WebSocket version is changed from 13 to 8 is refused.
        QCOMPARE(broken.upgrade(upgradeRequest().replace("Version: 13", "Version: 8")),
                 QByteArray("HTTP/1.1 400 Bad Request"));
        const auto host = registeredHost(host_);
        QVERIFY(host);
        // Only the host's control connection remains: the page and the refused requests were
        // closed.
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 1, patienceMs);
    }

    void aPageThatCannotBeReadIsNotServed()
    {
        ServerOptions options = loopbackOptions();
        // A folder that does not exist: the server still starts, logs that it serves no page,
        // answers GET / with 400 and still registers hosts.
        options.pageFolder = QStringLiteral("/nonexistent/ryn-page");
        restart(options);
        QVERIFY(!server_->servesPage());
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("không phục vụ trang xem")));
        RawClient client(server_->plainPorts().first());
        QCOMPARE(client.upgrade("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), QByteArray("HTTP/1.1 400 Bad Request"));
        QVERIFY(registeredHost(host_));
    }

    void framesThatBreakTheProtocolEndTheConnection()
    {
        RawClient client(server_->plainPorts().first());
        QVERIFY(client.upgrade(upgradeRequest()).startsWith("HTTP/1.1 101"));
        // This frame breaks the protocol, so the first thing heard is a close frame with its
        // status.
        client.sendFrame(0x81, "{\"op\":\"join\"}", false);
        const QList<QByteArray> heard = client.read(1);
        QCOMPARE(heard.value(0), QByteArray("\x03\xEA", 2)); // a close frame's payload: 1002
        // The client's answer to the close ends the connection.
        client.sendFrame(0x88, heard.value(0));
        QVERIFY(client.waitEnded());
    }

    void randomBytesEndOnlyTheirOwnConnections()
    {
        // Bytes that begin a frame they never finish are ended by the first message's deadline.
        ServerOptions options = loopbackOptions();
        options.times.firstMessage = 1000ms;
        restart(options);
        const auto host = registeredHost(host_);
        QVERIFY(host);
        // Eight rounds of 4096 to 11264 random bytes: even rounds after a good upgrade, odd ones
        // on a bare TCP connection, each ended by the server.
        for (int round = 0; round < 8; ++round) {
            RawClient client(server_->plainPorts().first());
            if (round % 2 == 0)
                QVERIFY(client.upgrade(upgradeRequest()).startsWith("HTTP/1.1 101"));
            else
                QVERIFY(client.socket().waitForConnected(patienceMs));
            client.socket().write(crypto::randomBytes(4096 + 1024 * round));
            QVERIFY(client.waitEnded());
        }
        host->send(QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}});
        QVERIFY(host->next(QStringLiteral("pong")));
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 1, patienceMs);
    }

    // A side that does not read holds the other back: the server stops reading the sender instead
    // of keeping what it sends, and everything arrives, in order, once the reader reads.
    void aSlowReaderHoldsTheSenderBack()
    {
        ServerOptions options = loopbackOptions();
        // A backlog of 256 KiB, and 640 messages of 64 KiB make 40 MiB, so nearly all of it must
        // stay in the host side's socket while the viewer does not read.
        options.limits.pipeBacklog = 256 * 1024;
        restart(options);
        auto call = callWithItsHostSide();
        QVERIFY(call);
        const QString session = call->session;
        auto& hostSide = call->hostSide;
        RawClient viewerSide(server_->plainPorts().first());
        QVERIFY(viewerSide.upgrade(upgradeRequest()).startsWith("HTTP/1.1 101"));
        viewerSide.sendFrame(0x81, QJsonDocument(join(session, QStringLiteral("viewer"))).toJson(QJsonDocument::Compact));
        // The raw client reads only the ok here and then stops reading.
        QCOMPARE(viewerSide.read(1).value(0), QByteArray("{\"type\":\"ok\"}"));

        constexpr int messages = 640; // 40 MiB
        for (int i = 0; i < messages; ++i) {
            QByteArray message(64 * 1024, char(i));
            // Each message begins with its index, big-endian, so the order can be checked on
            // arrival.
            qToBigEndian(quint32(i), message.data());
            hostSide->socket().sendBinaryMessage(message);
        }
        // Whatever the kernel's buffers and the server's backlog hold, most of it is still here.
        QTest::qWait(1000);
        // More than 16 MiB still unsent after a second shows the server stopped reading the host
        // side.
        QVERIFY2(hostSide->socket().bytesToWrite() > 16 * 1024 * 1024,
                 qPrintable(QString::number(hostSide->socket().bytesToWrite())));

        // A read buffer size of 0 means no limit in Qt, so the raw client takes in everything held
        // back.
        viewerSide.socket().setReadBufferSize(0);
        const QList<QByteArray> heard = viewerSide.read(1 + messages);
        QCOMPARE(heard.size(), 1 + messages);
        for (int i = 0; i < messages; ++i)
            QCOMPARE(qFromBigEndian<quint32>(heard[1 + i].constData()), quint32(i));
        // Once the viewer has read it all, the host side's socket has nothing left to write.
        QTRY_COMPARE_WITH_TIMEOUT(hostSide->socket().bytesToWrite(), qint64(0), patienceMs);
    }

    void aConnectionThatSaysNothingIsClosed()
    {
        ServerOptions options = loopbackOptions();
        // A client that connects and sends nothing is closed with a close frame after 300 ms.
        options.times.firstMessage = 300ms;
        restart(options);
        Client silent(host_);
        QVERIFY(silent.waitConnected());
        QVERIFY(silent.waitEnded());
        QVERIFY(silent.closedByFrame());
    }

    // A call whose handshakes took most of the limit, as on a loaded machine, and whose message
    // came most of the limit after them: under way the whole time, it is answered. One that stops
    // after its handshakes is still closed.
    void aSlowCallIsAnsweredAndASilentOneClosed()
    {
        ServerOptions options = loopbackOptions();
        // The slow client waits 2 s before the upgrade and 2 s after it, 4 s in all, more than the
        // 3 s limit, and still gets its ticket.
        options.times.firstMessage = 3000ms;
        restart(options);
        const auto host = registeredHost(host_);
        QVERIFY(host);
        const quint16 port = server_->plainPorts().first();
        const QJsonObject slowCall = call(idOf(*host));
        RawClient slow(port);
        QVERIFY(slow.socket().waitForConnected(patienceMs));
        QTest::qWait(2000);
        QVERIFY(slow.upgrade(upgradeRequest()).startsWith("HTTP/1.1 101"));
        QTest::qWait(2000);
        slow.sendFrame(0x81, QJsonDocument(slowCall).toJson(QJsonDocument::Compact));
        QVERIFY(host->next(QStringLiteral("offer")));
        const QJsonDocument ticket = QJsonDocument::fromJson(slow.read(1).value(0));
        QCOMPARE(ticket.object().value("type").toString(), QStringLiteral("ticket"));

        // A client that upgrades and then sends nothing is still closed.
        RawClient silent(port);
        QVERIFY(silent.upgrade(upgradeRequest()).startsWith("HTTP/1.1 101"));
        QVERIFY(silent.waitEnded());
    }

    void connectionsPerAddressAreCapped()
    {
        ServerOptions options = loopbackOptions();
        // With a cap of 3, a fourth client is ended; once one of the three closes, a new one
        // connects.
        options.limits.connectionsPerAddress = 3;
        restart(options);
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<Client>(host_));
            QVERIFY(clients.back()->waitConnected());
        }
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 3, patienceMs);
        Client extra(host_);
        QVERIFY(extra.waitEnded());
        QCOMPARE(server_->connections(), 3);
        clients.front()->close();
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 2, patienceMs);
        Client now(host_);
        QVERIFY(now.waitConnected());
    }

    void onlyTheHostTakesItsSideOfAPipe_data()
    {
        QTest::addColumn<QString>("key"); // what the caller shows; "(none)" for no key at all
        QTest::newRow("no key") << QStringLiteral("(none)");
        QTest::newRow("an empty key") << QString();
        QTest::newRow("the session for a key") << QStringLiteral("(session)");
        QTest::newRow("a key of its own") << QStringLiteral("00112233445566778899aabbccddeeff");
    }
    // A caller holds its session from its ticket, and may share the host's address (one NAT):
    // without the key the host heard in the offer it takes no host's side, not even of its own
    // calls, and counts nothing against the host; the host's join with the key gets its side.
    void onlyTheHostTakesItsSideOfAPipe()
    {
        QFETCH(QString, key);
        ServerOptions options = loopbackOptions();
        // Two pipes per host: if the refused joins counted against the host, its own second join
        // below would be refused.
        options.limits.pipesPerHost = 2;
        restart(options);
        const auto host = registeredHost(host_);
        QVERIFY(host);
        const QString id = idOf(*host);
        std::vector<std::unique_ptr<Client>> hostSides;
        for (int i = 0; i < 3; ++i) {
            const auto session = sessionOfCall(host_, id);
            QVERIFY(session);
            // A join as host from a caller that holds the session but not the host's key: no key,
            // an empty key, the session itself, or a key of its own.
            QJsonObject taking = join(*session, QStringLiteral("host"));
            if (key != u"(none)")
                taking.insert(QStringLiteral("key"), key == u"(session)" ? *session : key);
            Client caller(host_);
            QVERIFY(caller.waitConnected());
            caller.send(taking);
            // Each is refused with auth.
            QCOMPARE(reasonOf(caller.next(QStringLiteral("error"))), QStringLiteral("auth"));
            // The third session is left without its host side: three pipes wait and the last has
            // no host.
            if (i == 2)
                break;
            hostSides.push_back(joinedAsHost(host_, *host, *session));
            QVERIFY2(hostSides.back(), "the host's own join was refused");
        }
        QVERIFY(server_->pendingJoins().size() == 3 && !server_->pendingJoins().last().hostJoined);
    }

    // A registered host's side of its calls' pipes counts against its ID: its pipes leave its
    // address room for other connections, and past their own cap it is told "busy" until one of
    // them goes.
    void pipesOfARegisteredHostCountAgainstItsID()
    {
        // At most 3 connections per address and 4 pipes per host.
        ServerOptions options = loopbackOptions();
        options.limits.connectionsPerAddress = 3;
        options.limits.pipesPerHost = 4;
        restart(options);
        const auto host = registeredHost(host_);
        QVERIFY(host);
        const QString id = idOf(*host);
        std::vector<std::unique_ptr<Client>> pipes;
        for (int i = 0; i < 4; ++i) {
            const auto session = sessionOfCall(host_, id);
            QVERIFY(session);
            pipes.push_back(joinedAsHost(host_, *host, *session));
            QVERIFY(pipes.back());
        }
        // The control connection and four pipes make five connections from one address, above the
        // address cap.
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 5, patienceMs);
        std::vector<std::unique_ptr<Client>> others;
        // Two more connections fit and a third is ended: the control connection and these two fill
        // the cap of 3, the pipes being left out of it.
        for (int i = 0; i < 2; ++i) {
            others.push_back(std::make_unique<Client>(host_));
            QVERIFY(others.back()->waitConnected());
        }
        Client beyondTheAddress(host_);
        QVERIFY(beyondTheAddress.waitEnded());
        others.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 5, patienceMs);

        // A fifth pipe passes pipesPerHost, so the host's join is refused as busy; once one pipe
        // closes, a new call's host side joins.
        const auto fifth = sessionOfCall(host_, id);
        QVERIFY(fifth);
        Client busy(host_);
        QVERIFY(busy.waitConnected());
        busy.send(hostJoin(*host, *fifth));
        QCOMPARE(reasonOf(busy.next(QStringLiteral("error"))), QStringLiteral("busy"));
        QVERIFY(busy.waitEnded());
        pipes.front()->close();
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 4, patienceMs);
        QVERIFY(joinedAsHost(host_, *host, *sessionOfCall(host_, id)));
    }
};

QTEST_GUILESS_MAIN(PairingServerTest)
#include "pairing_server_test.moc"
