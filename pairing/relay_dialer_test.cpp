/*
 * Tests RelayDialer's static readers and URL builders, mostly through QTest data tables. Host
 * texts are checked against the URLs and probe endpoints they give. JSON replies are checked
 * against the tickets, failures and host states they read as, and failure kinds against their log
 * texts. Replies are written as JSON literals and parsed by a helper, so each row shows the exact
 * wire form. One case starts a socket, on a serial queue, to see how a refused host's socket
 * reports its failure.
 */
#include "pairing/relay_dialer.h"

#include "base/serial_queue.h"

#include <QJsonDocument>
#include <QMutex>
#include <QTest>

using namespace ryn;
using Kind = RelayDialer::Failure::Kind;
using Why = RelayDialer::HostState::Why;

// Needed so the enum types can be data-table columns and be read back with QFETCH.
Q_DECLARE_METATYPE(RelayDialer::Failure::Kind)
Q_DECLARE_METATYPE(RelayDialer::HostState::Why)

namespace {

// Invalid JSON or a non-object document gives an empty object, which every reader under test
// treats as a reply with no keys.
QJsonObject parsed(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class RelayDialerTest : public QObject {
    Q_OBJECT

private slots:
    // An expected value starting with "refused: " names a fragment of the refusal text instead of
    // a URL.
    void serverURL_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url");
        QTest::newRow("localhost") << "localhost" << "ws://localhost/ws";
        QTest::newRow("localhost with a port") << "localhost:9000" << "ws://localhost:9000/ws";
        QTest::newRow("IPv4 loopback") << "127.0.0.1:9000" << "ws://127.0.0.1:9000/ws";
        QTest::newRow("IPv6 loopback") << "[::1]:9000" << "ws://[::1]:9000/ws";
        // The default host must stay on plain ws, or a fresh machine could not reach its own local
        // server.
        QTest::newRow("the default") << RelayDialer::defaultHost() << "ws://127.0.0.1:8765/ws";
        QTest::newRow("a path") << "localhost/extra" << "ws://localhost/extra/ws";
        // Only those three hosts themselves are plain: a name that merely begins like one is not.
        QTest::newRow("another loopback address") << "127.0.0.2" << "wss://127.0.0.2/ws";
        QTest::newRow("a name ending in localhost") << "my-localhost" << "wss://my-localhost/ws";
        QTest::newRow("a name beginning with localhost") << "localhost.example.net" << "wss://localhost.example.net/ws";
        QTest::newRow("a name beginning with 127.0.0.1") << "127.0.0.1.example.net:443"
                                                          << "wss://127.0.0.1.example.net:443/ws";
        QTest::newRow("a server") << "pair.example.net" << "wss://pair.example.net/ws";
        // QUrl lowercases the host before the loopback check, so capitals still give plain ws.
        QTest::newRow("loopback in capitals") << "LOCALHOST:9000" << "ws://localhost:9000/ws";
        // The "@" check covers only the text before the first slash.
        QTest::newRow("an @ in the path") << "pair.example.net/a@b" << "wss://pair.example.net/a@b/ws";
        // User info would make the URL's host the text after the "@": refused, whatever the text
        // before it looks like.
        QTest::newRow("user info that looks like loopback") << "127.0.0.1:8765@pair.example.net"
                                                            << "refused: phần người dùng";
        QTest::newRow("user info") << "a@b" << "refused: phần người dùng";
        QTest::newRow("an empty user") << "@pair.example.net" << "refused: phần người dùng";
        // An empty text gives a URL with no host and is refused for that, not for user info.
        QTest::newRow("no host") << "" << "refused: không hợp lệ";
        QTest::newRow("a port that is no number") << "pair.example.net:https" << "refused: không hợp lệ";
        // Without brackets the colons cannot be split into host and port, so StrictMode parsing
        // fails.
        QTest::newRow("IPv6 without brackets") << "::1:8765" << "refused: không hợp lệ";
    }

    void serverURL()
    {
        QFETCH(QString, host);
        QFETCH(QString, url);
        const auto made = RelayDialer::serverURL(host);
        // The nine characters of "refused: " are skipped to get the fragment the refusal must
        // contain.
        if (url.startsWith(u"refused: ")) {
            QVERIFY(std::holds_alternative<QString>(made));
            QVERIFY2(std::get<QString>(made).contains(url.mid(9)), qPrintable(std::get<QString>(made)));
            // A refused host still gets a socket, but one with no URL.
            QVERIFY(RelayDialer::makeConnection(host)->url().isEmpty());
            return;
        }
        QCOMPARE(std::get<QUrl>(made).toString(), url);
        QCOMPARE(RelayDialer::makeConnection(host)->url().toString(), url);
    }

    // A refused host's socket fails as it starts, saying why, and dials nothing.
    void aRefusedHostFailsItsSocket()
    {
        // The state handler runs on this queue's thread, so the lists it fills are guarded by a
        // mutex and polled.
        SerialQueue queue(QStringLiteral("test.relay.dialer"));
        const auto socket = RelayDialer::makeConnection(QStringLiteral("127.0.0.1:8765@pair.example.net"));
        QMutex lock;
        QList<PairingSocket::State> states;
        QString error;
        socket->setStateHandler([&](PairingSocket::State state, const QString& text) {
            QMutexLocker hold(&lock);
            states << state;
            error = text;
        });
        socket->start(queue);
        // QTRY_VERIFY polls with the event loop running until both states arrive or it times out.
        QTRY_VERIFY([&] {
            QMutexLocker hold(&lock);
            return states.size() == 2;
        }());
        QMutexLocker hold(&lock);
        // The socket passes through preparing before failing, and reports nothing more.
        QCOMPARE(states, (QList{PairingSocket::State::preparing, PairingSocket::State::failed}));
        // The failure text quotes the host text it refused.
        QVERIFY2(error.contains(QStringLiteral("127.0.0.1:8765@pair.example.net")), qPrintable(error));
    }

    void stunEndpoint_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("name") << "pair.example.net" << "pair.example.net:5922";
        // Only the first piece between slashes names the host.
        QTest::newRow("path cut at the first slash") << "pair.example.net/a/b" << "pair.example.net:5922";
        QTest::newRow("a path") << "localhost/extra" << "localhost:5922";
        QTest::newRow("empty pieces dropped") << "/localhost" << "localhost:5922";
        QTest::newRow("loopback") << "127.0.0.1" << "127.0.0.1:5922";
        // The server's own port is always replaced by the probe port 5922.
        QTest::newRow("the server's port dropped") << "127.0.0.1:8765" << "127.0.0.1:5922";
        QTest::newRow("IPv6 with a port") << "[::1]:8765" << "[::1]:5922";
        QTest::newRow("name with a port and path") << "pair.example.net:443/x" << "pair.example.net:5922";
        // A bare IPv6 address is read as a host alone and gets bracketed in the result.
        QTest::newRow("IPv6 alone") << "2001:db8::7" << "[2001:db8::7]:5922";
        // When net::splitHostPort cannot read the piece, the endpoint is empty rather than a
        // partial text.
        QTest::newRow("unclosed bracket") << "[::1:8765" << "";
    }

    void stunEndpoint()
    {
        QFETCH(QString, host);
        QFETCH(QString, endpoint);
        QCOMPARE(RelayDialer::stunEndpoint(host), endpoint);
    }

    void reasonMap_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("rate_limit") << R"({"reason":"rate_limit"})" << Kind::rateLimit;
        QTest::newRow("expired") << R"({"reason":"expired"})" << Kind::expired;
        QTest::newRow("bad_request") << R"({"reason":"bad_request"})" << Kind::badID;
        QTest::newRow("offline") << R"({"reason":"offline"})" << Kind::unavailable;
        // Reasons match case-sensitively, so "Expired" is not expired.
        QTest::newRow("another case") << R"({"reason":"Expired"})" << Kind::unavailable;
        QTest::newRow("empty") << R"({"reason":""})" << Kind::unavailable;
        QTest::newRow("a number") << R"({"reason":3})" << Kind::unavailable;
        // A reply with no reason at all reads as unavailable.
        QTest::newRow("none") << R"({"type":"error"})" << Kind::unavailable;
    }

    void reasonMap()
    {
        QFETCH(QString, reply);
        QFETCH(Kind, kind);
        const auto failure = RelayDialer::Failure::fromReason(parsed(reply.toUtf8()).value("reason"));
        QCOMPARE(failure.kind, kind);
        // Refusal kinds never carry a detail; only network failures do.
        QVERIFY(failure.detail.isEmpty());
    }

    // What each key of a ticket reads as; a "port" no socket can have spoils the whole ticket.
    void ticketFields()
    {
        // The full reply sets every key; the sparse one gives each key a value its reader must
        // drop.
        const auto read = [](const char* json) { return RelayDialer::ticketFromReply(parsed(json)); };
        const auto full = read(R"({"type":"ticket","session":"s","lan":"10.0.0.2","port":5910,)"
                               R"("peer_cands":["1.2.3.4:5"],"punch_at":1500,"stun":"h:5922"})");
        const auto& ticket = std::get<RelayDialer::Ticket>(full);
        QCOMPARE(ticket.lan, std::optional<QString>("10.0.0.2"));
        QCOMPARE(ticket.port, quint16(5910));
        QCOMPARE(ticket.peerCands, QStringList{"1.2.3.4:5"});
        // punch_at is in milliseconds: 1500 is 1.5 s after 1970.
        QCOMPARE(*ticket.punchAt, QDateTime::fromSecsSinceEpoch(0, Qt::UTC).addMSecs(1500));
        QCOMPARE(ticket.stun, std::optional<QString>("h:5922"));

        // Empty texts, a fractional port, a list with a number in it and a text time all fall back
        // to their defaults without failing the ticket.
        const auto sparse = read(R"({"type":"ticket","session":"s","lan":"","port":5.5,"peer_cands":["a",2],)"
                                 R"("punch_at":"soon","stun":""})");
        const auto& bare = std::get<RelayDialer::Ticket>(sparse);
        QVERIFY(!bare.lan && !bare.stun && !bare.punchAt);
        QCOMPARE(bare.port, quint16(0));
        QVERIFY(bare.peerCands.isEmpty());

        // Ports just past either end of 0-65535 turn the whole ticket into an unavailable failure.
        for (const char* json : {R"({"type":"ticket","session":"s","port":70000})", R"({"type":"ticket","session":"s","port":-1})"})
            QCOMPARE(std::get<RelayDialer::Failure>(read(json)).kind, Kind::unavailable);
        // A ticket type without a session goes to the refusal path and takes its reason.
        QCOMPARE(std::get<RelayDialer::Failure>(read(R"({"type":"ticket","reason":"rate_limit"})")).kind, Kind::rateLimit);
    }

    void hostStates_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Why>("why");
        // -1 marks an absent value, since no present value can be negative or zero.
        QTest::addColumn<double>("asleepFor"); // -1: absent
        QTest::addColumn<qint64>("wakeAtMs");  // -1: absent
        // asleep_for 0 is not above 0 and so is dropped; wake_at 1700000000 s becomes
        // 1700000000000 ms.
        QTest::newRow("asleep with a wake time") << R"({"hint":"asleep","asleep_for":0,"wake_at":1700000000})"
                                                 << Why::asleep << -1.0 << qint64(1700000000000);
        QTest::newRow("asleep for a while") << R"({"hint":"asleep","asleep_for":12.5})" << Why::asleep << 12.5
                                            << qint64(-1);
        QTest::newRow("offline") << R"({"hint":"offline"})" << Why::offline << -1.0 << qint64(-1);
        QTest::newRow("unknown") << R"({"hint":"unknown"})" << Why::unknown << -1.0 << qint64(-1);
        QTest::newRow("unspecified named") << R"({"hint":"unspecified"})" << Why::unspecified << -1.0 << qint64(-1);
        QTest::newRow("no hint") << R"({"type":"waiting"})" << Why::unspecified << -1.0 << qint64(-1);
        QTest::newRow("another hint") << R"({"hint":"Asleep"})" << Why::unspecified << -1.0 << qint64(-1);
        QTest::newRow("hint not text") << R"({"hint":1})" << Why::unspecified << -1.0 << qint64(-1);
        // Non-positive times are dropped while the hint is still read.
        QTest::newRow("negative times") << R"({"hint":"asleep","asleep_for":-3,"wake_at":-1})" << Why::asleep << -1.0
                                        << qint64(-1);
        QTest::newRow("times as text") << R"({"asleep_for":"5","wake_at":"1700000000"})" << Why::unspecified << -1.0
                                       << qint64(-1);
        // 1e300 s overflows the millisecond range, so no wake time is kept.
        QTest::newRow("a wake time past any date") << R"({"wake_at":1e300})" << Why::unspecified << -1.0 << qint64(-1);
    }

    void hostStates()
    {
        QFETCH(QString, reply);
        QFETCH(Why, why);
        QFETCH(double, asleepFor);
        QFETCH(qint64, wakeAtMs);
        const auto state = RelayDialer::HostState::fromReply(parsed(reply.toUtf8()));
        QCOMPARE(state.why, why);
        QCOMPARE(state.asleepFor, asleepFor < 0 ? std::nullopt : std::optional<double>(asleepFor));
        // Whether a wake time is present is checked first, and the millisecond count is compared
        // only when it is.
        QCOMPARE(state.wakeAt.has_value(), wakeAtMs >= 0);
        if (state.wakeAt)
            QCOMPARE(state.wakeAt->toMSecsSinceEpoch(), wakeAtMs);
    }

    // Each hint's wire name must read back as the same Why, so hintName and fromReply stay in
    // step.
    void hintNames()
    {
        for (const Why why : {Why::asleep, Why::offline, Why::unknown, Why::unspecified}) {
            const QJsonObject reply{{QStringLiteral("hint"), QString(RelayDialer::HostState::hintName(why))}};
            QCOMPARE(RelayDialer::HostState::fromReply(reply).why, why);
        }
    }

    // message renders each failure in the vi language, so these rows fix the exact log texts of
    // each kind.
    void failureTexts()
    {
        QCOMPARE(RelayDialer::Failure::noAnswer().message(),
                 QStringLiteral("Không nối được máy chủ: máy chủ không trả lời"));
        QCOMPARE((RelayDialer::Failure{Kind::badID, {}}).message(),
                 QStringLiteral("ID không hợp lệ (phải đủ 9 chữ số)."));
        QCOMPARE((RelayDialer::Failure{Kind::expired, {}}).message(), QStringLiteral("Phiên gọi hết hạn. Thử lại."));
        QCOMPARE((RelayDialer::Failure{Kind::rateLimit, {}}).message(),
                 QStringLiteral("Thử quá nhiều lần. Đợi một phút rồi gọi lại."));
        QCOMPARE((RelayDialer::Failure{Kind::unavailable, {}}).message(),
                 QStringLiteral("Không gọi được máy này. Kiểm tra lại ID, hoặc máy đang tắt/chưa mở Ryn."));
    }
};

// Runs the tests without a GUI application; the moc include that follows is needed because the
// Q_OBJECT class is defined in this file.
QTEST_GUILESS_MAIN(RelayDialerTest)
#include "relay_dialer_test.moc"
