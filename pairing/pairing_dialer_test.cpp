// The viewer's calls to the pairing server: against a scripted server that answers as each case
// needs (late, never, with a pipe's bytes behind its "ok"), and against the real one.
#include "pairing/pairing_dialer.h"

#include "base/serial_queue.h"
#include "pairing/testing/scripted_server.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/pairing_clients.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTest>
#include <QWebSocket>

#include <atomic>

using namespace ryn;
using Kind = RelayDialer::Failure::Kind;
using test::ScriptedServer;

// Lets Failure ride in QTest data columns and QFETCH in the data-driven cases below.
Q_DECLARE_METATYPE(RelayDialer::Failure)

namespace {

using namespace std::chrono_literals;

// The upper bound, 20 seconds, on every wait for a result, a report or a closed socket.
constexpr int patienceMs = 20000;

// Every result an operation gives, in order, taken on the test's thread.
template <typename Result>
class Results {
public:
    // The lambda holds `this`, so each Results must outlive the operation whose callback it is;
    // results arrive from the dialer's queue, hence the lock.
    std::function<void(Result)> sink()
    {
        return [this](Result result) {
            QMutexLocker hold(&lock_);
            results_ << result;
        };
    }
    // Returns a copy taken under the lock, so callers read a stable list while callbacks keep
    // appending.
    QList<Result> all()
    {
        QMutexLocker hold(&lock_);
        return results_;
    }
    // Call only after waitForOne() returned true; an empty list has no first element.
    Result first() { return all().first(); }
    // Spins the event loop until one result is in or patienceMs runs out, returning false on
    // timeout.
    bool waitForOne() { return QTest::qWaitFor([this] { return !all().isEmpty(); }, patienceMs); }

private:
    QMutex lock_;
    QList<Result> results_;
};

// At 300 ms, both limits strike well before the 1500 ms delays the late-reply cases script.
PairingDialer::Options shortLimits()
{
    PairingDialer::Options options;
    options.ticketLimit = 300ms;
    options.joinLimit = 300ms;
    return options;
}

// A ticket where a failure was expected becomes a network failure with the detail "(a ticket)", so
// the comparison fails plainly instead of reading a missing value.
RelayDialer::Failure failureOf(const RelayDialer::TicketResult& result)
{
    const auto* failure = std::get_if<RelayDialer::Failure>(&result);
    return failure ? *failure : RelayDialer::Failure::network(QStringLiteral("(a ticket)"));
}

} // namespace

// Every case shares queue_, the one serial queue where the dialer's sockets, replies and limits
// run.
class PairingDialerTest : public QObject {
    Q_OBJECT

    SerialQueue queue_{QStringLiteral("test.dialer")};

private slots:
    void callSendsItsCandidatesAndReadsTheTicket_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::newRow("none") << QStringList();
        QTest::newRow("two") << QStringList{"203.0.113.5:4000", "192.168.1.2:4000"};
    }

    void callSendsItsCandidatesAndReadsTheTicket()
    {
        QFETCH(QStringList, candidates);
        // The server answers the first message with a full ticket, whatever the call held.
        ScriptedServer server([](QWebSocket& socket, const QJsonObject&) {
            ScriptedServer::reply(socket, {{"type", "ticket"}, {"session", "s-1"}, {"lan", "192.168.1.9"}, {"port", 5910},
                                           {"peer_cands", QJsonArray{"198.51.100.7:6000"}}, {"punch_at", 1500},
                                           {"stun", "pair.example:5922"}});
        });
        PairingDialer dialer(server.host());
        Results<RelayDialer::TicketResult> results;
        // The handle is kept so the test holds the request for its whole length.
        const auto request = dialer.requestTicket(QStringLiteral("123456789"), candidates, std::nullopt, queue_,
                                                  results.sink());
        QVERIFY(results.waitForOne());
        QCOMPARE(server.heard().size(), 1);
        const QJsonObject call = server.heard().first();
        QCOMPARE(call.value("role").toString(), QStringLiteral("viewer"));
        QCOMPARE(call.value("target").toString(), QStringLiteral("123456789"));
        QCOMPARE(call.value("v").toInt(), 1);
        // The key is present only for a non-empty list; a missing value reads as an empty list, so
        // the next comparison holds for both rows.
        QCOMPARE(call.contains("cands"), !candidates.isEmpty());
        QCOMPARE(call.value("cands").toVariant().toStringList(), candidates);
        const RelayDialer::TicketResult result = results.first();
        const auto* ticket = std::get_if<RelayDialer::Ticket>(&result);
        QVERIFY(ticket);
        QCOMPARE(ticket->session, QStringLiteral("s-1"));
        QCOMPARE(ticket->port, quint16(5910));
        QCOMPARE(ticket->peerCands, QStringList{"198.51.100.7:6000"});
        // "punch_at": 1500 is read as milliseconds since the epoch.
        QCOMPARE(ticket->punchAt->toMSecsSinceEpoch(), 1500);
        // The call's socket is closed once the ticket is in.
        QTRY_COMPARE_WITH_TIMEOUT(server.ended(), 1, patienceMs);
    }

    // A reply after the time limit is never seen: the limit's failure stands, once, and the socket
    // was closed when it struck.
    void lateTicketIsIgnored()
    {
        ScriptedServer server([](QWebSocket& socket, const QJsonObject&) {
            // The reply comes 1500 ms after the call, past the 300 ms limit from shortLimits().
            ScriptedServer::replyLater(socket, {{"type", "ticket"}, {"session", "late"}}, 1500ms);
        });
        PairingDialer dialer(server.host(), shortLimits());
        Results<RelayDialer::TicketResult> results;
        dialer.requestTicket(QStringLiteral("123456789"), {}, std::nullopt, queue_, results.sink());
        QVERIFY(results.waitForOne());
        // noAnswer is the result the call's limit was given when it started.
        QCOMPARE(failureOf(results.first()), RelayDialer::Failure::noAnswer());
        // One ended socket: the limit's cancel closed it.
        QTRY_COMPARE_WITH_TIMEOUT(server.ended(), 1, patienceMs);
        // Waits past the moment the late ticket would have been sent; a single result proves no
        // second one slipped in.
        QTest::qWait(1800);
        QCOMPARE(results.all().size(), 1);
    }

    void callFailures_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<RelayDialer::Failure>("failure");
        // The expected failures: the reason "rate_limit" maps to rateLimit, and a ticket with no
        // session or with port 70000, above 65535, maps to unavailable.
        QTest::newRow("refused") << QByteArray(R"({"type":"error","reason":"rate_limit"})")
                                 << RelayDialer::Failure{Kind::rateLimit, {}};
        QTest::newRow("a ticket without a session") << QByteArray(R"({"type":"ticket"})")
                                                     << RelayDialer::Failure{Kind::unavailable, {}};
        QTest::newRow("a port no socket has") << QByteArray(R"({"type":"ticket","session":"s","port":70000})")
                                              << RelayDialer::Failure{Kind::unavailable, {}};
        // A reply that is not a JSON object, or not JSON at all, gives noAnswer, as when the
        // socket's message has no object.
        QTest::newRow("not an object") << QByteArray("[1]") << RelayDialer::Failure::noAnswer();
        QTest::newRow("not JSON") << QByteArray("ticket?") << RelayDialer::Failure::noAnswer();
    }

    void callFailures()
    {
        QFETCH(QByteArray, reply);
        QFETCH(RelayDialer::Failure, failure);
        // Sends the raw text rather than going through reply(), so malformed bytes reach the
        // dialer unchanged.
        ScriptedServer server(
            [reply](QWebSocket& socket, const QJsonObject&) { socket.sendTextMessage(QString::fromUtf8(reply)); });
        PairingDialer dialer(server.host());
        Results<RelayDialer::TicketResult> results;
        dialer.requestTicket(QStringLiteral("123456789"), {}, std::nullopt, queue_, results.sink());
        QVERIFY(results.waitForOne());
        QCOMPARE(failureOf(results.first()), failure);
    }

    void callToNobodyFailsOnTheNetwork()
    {
        // A server listening on port 0 gets a free port and is destroyed at the block's end,
        // leaving that port with no listener.
        quint16 closedPort = 0;
        {
            QWebSocketServer gone(QStringLiteral("gone"), QWebSocketServer::NonSecureMode);
            QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
            closedPort = gone.serverPort();
        }
        PairingDialer dialer(QStringLiteral("127.0.0.1:%1").arg(closedPort));
        Results<RelayDialer::TicketResult> results;
        dialer.requestTicket(QStringLiteral("123456789"), {}, std::nullopt, queue_, results.sink());
        QVERIFY(results.waitForOne());
        const RelayDialer::Failure failure = failureOf(results.first());
        // A refused connection is a network failure carrying the socket's error text, shown behind
        // the fixed prefix.
        QCOMPARE(failure.kind, Kind::network);
        QVERIFY(!failure.detail.isEmpty());
        QVERIFY(failure.message().startsWith(QStringLiteral("Không nối được máy chủ: ")));
    }

    // "waiting" reports reach the caller, then the host comes online.
    void waitReportsThenEnds()
    {
        // Scripted order: "waiting", then "pong", then "host_online" 100 ms later.
        ScriptedServer server([](QWebSocket& socket, const QJsonObject&) {
            ScriptedServer::reply(socket, {{"type", "waiting"}, {"hint", "asleep"}, {"asleep_for", 90}});
            ScriptedServer::reply(socket, {{"type", "pong"}});
            ScriptedServer::replyLater(socket, {{"type", "host_online"}}, 100ms);
        });
        PairingDialer dialer(server.host());
        Results<RelayDialer::HostState> reports;
        Results<RelayDialer::WaitEnd> ends;
        const auto wait = dialer.waitForHost(QStringLiteral("123456789"), queue_, reports.sink(), ends.sink());
        QVERIFY(ends.waitForOne());
        QCOMPARE(ends.all(), QList{RelayDialer::WaitEnd::hostOnline});
        // Only the "waiting" reply becomes a report; the "pong" is skipped and the wait reads on.
        QCOMPARE(reports.all().size(), 1);
        QCOMPARE(reports.first().why, RelayDialer::HostState::Why::asleep);
        // The wait's message carries "wait": true.
        QCOMPARE(server.heard().first().value("wait").toBool(), true);
    }

    void waitCancelledByItsCaller()
    {
        ScriptedServer server([](QWebSocket& socket, const QJsonObject&) {
            ScriptedServer::reply(socket, {{"type", "waiting"}, {"hint", "offline"}});
        });
        PairingDialer dialer(server.host());
        Results<RelayDialer::HostState> reports;
        Results<RelayDialer::WaitEnd> ends;
        const auto wait = dialer.waitForHost(QStringLiteral("123456789"), queue_, reports.sink(), ends.sink());
        // Waits for the first report so the cancel lands while the socket is open.
        QTRY_COMPARE_WITH_TIMEOUT(reports.all().size(), 1, patienceMs);
        // Cancelling the socket ends the wait through its cancelled state, which the caller sees
        // only as `other`.
        wait->cancel();
        QVERIFY(ends.waitForOne());
        QCOMPARE(ends.all(), QList{RelayDialer::WaitEnd::other});
        QTRY_COMPARE_WITH_TIMEOUT(server.ended(), 1, patienceMs);
    }

    // The pipe is handed over with the bytes that came right behind the "ok".
    void joinHandsThePipeOver()
    {
        // The binary frame follows the "ok" at once, before the dialer can hand the socket over.
        ScriptedServer server([](QWebSocket& socket, const QJsonObject&) {
            ScriptedServer::reply(socket, {{"type", "ok"}});
            socket.sendBinaryMessage(QByteArray("first frame"));
        });
        PairingDialer dialer(server.host());
        Results<RelayDialer::JoinResult> results;
        dialer.joinSession(QStringLiteral("s-9"), queue_, results.sink());
        QVERIFY(results.waitForOne());
        // The join message holds exactly these three keys.
        QCOMPARE(server.heard().first(), (QJsonObject{{"op", "join"}, {"session", "s-9"}, {"role", "viewer"}}));
        const RelayDialer::JoinResult result = results.first();
        const auto* pipe = std::get_if<net::SessionConnection::Ptr>(&result);
        QVERIFY(pipe);
        QCOMPARE((*pipe)->kind(), net::SessionConnection::Kind::webSocket);
        QByteArray first;
        // Runs on queue_, the thread the pipe was handed to.
        queue_.async([pipe = *pipe, &first] {
            pipe->start();
            // Takes up to 1 << 20 bytes, 1 MiB, in one receive.
            pipe->receive(1 << 20, [&first](net::SessionConnection::Received received) { first = received.bytes; });
        });
        QTRY_COMPARE_WITH_TIMEOUT(first, QByteArray("first frame"), patienceMs);
        (*pipe)->cancel();
    }

    // An "ok" after the limit: `expired` stands and the late pipe is closed.
    void joinOkAfterTheLimit()
    {
        ScriptedServer server([](QWebSocket& socket, const QJsonObject&) {
            // An "ok" 1500 ms after the join, past its 300 ms limit.
            ScriptedServer::replyLater(socket, {{"type", "ok"}}, 1500ms);
        });
        PairingDialer dialer(server.host(), shortLimits());
        Results<RelayDialer::JoinResult> results;
        dialer.joinSession(QStringLiteral("s-9"), queue_, results.sink());
        QVERIFY(results.waitForOne());
        const RelayDialer::JoinResult result = results.first();
        const auto* failure = std::get_if<RelayDialer::Failure>(&result);
        QVERIFY(failure);
        // expired is the result the join's limit was given when it started.
        QCOMPARE(failure->kind, Kind::expired);
        QTRY_COMPARE_WITH_TIMEOUT(server.ended(), 1, patienceMs);
        // Waits past the late "ok"; still one result, so the pipe it would have made never reached
        // the caller.
        QTest::qWait(1800);
        QCOMPARE(results.all().size(), 1);
    }

    void joinRefusals_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<RelayDialer::Failure>("failure");
        // An "error" reply gives the failure its reason names; "{" is unreadable, so it falls
        // through to the network failure with the joinBroken text.
        QTest::newRow("expired") << QByteArray(R"({"type":"error","reason":"expired"})")
                                 << RelayDialer::Failure{Kind::expired, {}};
        QTest::newRow("unreadable") << QByteArray("{") << RelayDialer::Failure::network(UserText(QStringLiteral("screen.relay.joinBroken")));
    }

    void joinRefusals()
    {
        QFETCH(QByteArray, reply);
        QFETCH(RelayDialer::Failure, failure);
        ScriptedServer server(
            [reply](QWebSocket& socket, const QJsonObject&) { socket.sendTextMessage(QString::fromUtf8(reply)); });
        PairingDialer dialer(server.host());
        Results<RelayDialer::JoinResult> results;
        dialer.joinSession(QStringLiteral("s"), queue_, results.sink());
        QVERIFY(results.waitForOne());
        const RelayDialer::JoinResult result = results.first();
        const auto* got = std::get_if<RelayDialer::Failure>(&result);
        QVERIFY(got);
        QCOMPARE(*got, failure);
    }

    // The real server: a call to a registered host gets its ticket with the server's probe
    // endpoint; the probe endpoint is the server's host at the port given.
    void realServerGivesATicket()
    {
        // The real server on localhost at a free port, with its probe port also chosen by the
        // system.
        pairing_server::ServerOptions options;
        options.plain << pairing_server::ListenAddress{QHostAddress::LocalHost, 0};
        options.probePort = 0;
        pairing_server::PairingServer server(options);
        // start() gives nothing on success, so a value here fails the test.
        QVERIFY(!server.start());
        test::PairingHost host(server.host());
        // Registers a host; its ready reply carries the id the viewer calls.
        const auto ready = host.registerAs();
        QVERIFY(ready);
        const QString id = ready->value("id").toString();

        PairingDialer::Options dialerOptions;
        // The dialer must be given the probe port the server actually bound.
        dialerOptions.probePort = server.probePort();
        PairingDialer dialer(server.host(), dialerOptions);
        // The endpoint is the server's host part with the probe port in place of the listener's.
        QCOMPARE(dialer.probeEndpoint(), QStringLiteral("127.0.0.1:%1").arg(server.probePort()));
        Results<RelayDialer::TicketResult> results;
        dialer.requestTicket(id, {}, std::nullopt, queue_, results.sink());
        QVERIFY(results.waitForOne());
        const RelayDialer::TicketResult result = results.first();
        const auto* ticket = std::get_if<RelayDialer::Ticket>(&result);
        QVERIFY(ticket);
        // The test expects the port 5910 in the real server's ticket.
        QCOMPARE(ticket->port, quint16(5910));
        QCOMPARE(ticket->stun, std::optional(server.stun()));
        // The call also reaches the registered host as an "offer".
        QVERIFY(host.next(QStringLiteral("offer")));
    }
};


// No GUI application; qWaitFor and QTRY spin a plain core event loop.
QTEST_GUILESS_MAIN(PairingDialerTest)
#include "pairing_dialer_test.moc"
