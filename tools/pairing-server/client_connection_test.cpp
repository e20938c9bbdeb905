// A client connection with real clients on loopback. Alone, from a WebSocket already open: its
// messages held until the server knows what it is, its own answers, its close, and a pipe's side
// carrying to the other through the relay's budget. As the server holds it: clients that do not
// read are ended, whatever they make the server send, and a trusted proxy's client is the one
// every per-address limit counts.
#include "base/testing/temporary_stream_log.h"
#include "tools/pairing-server/client_socket.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/refusal_tally.h"
#include "tools/pairing-server/relay_budget.h"
#include "tools/pairing-server/testing/loopback_acceptor.h"
#include "tools/pairing-server/testing/pairing_calls.h"
#include "tools/pairing-server/testing/raw_client.h"

#include <QElapsedTimer>

#include <QJsonDocument>
#include <QTest>
#include <QtEndian>

#include <sys/socket.h>

using namespace ryn;
using namespace ryn::pairing_server;
using namespace std::chrono_literals;
using test::loopbackOptions;
using test::LoopbackAcceptor;
using test::RawClient;

namespace {

constexpr int patienceMs = test::PairingClient::patienceMs;

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// How often `text` is in the log after `from`.
qsizetype logCount(const QString& text, qsizetype from)
{
    return test::TemporaryStreamLog::contents().mid(from).count(text);
}

// A PROXY protocol header naming `client` (IPv4) to the server at 127.0.0.1:443.
QByteArray proxyLine(const QString& client)
{
    return "PROXY TCP4 " + client.toLatin1() + " 127.0.0.1 40000 443\r\n";
}

QByteArray proxyBinary(const QString& client)
{
    QByteArray header("\r\n\r\n\0\r\nQUIT\n", 12);
    header += "\x21\x11";
    header += QByteArray("\x00\x0C", 2);
    QByteArray addresses(12, '\0');
    qToBigEndian(QHostAddress(client).toIPv4Address(), addresses.data());
    qToBigEndian(QHostAddress(QHostAddress::LocalHost).toIPv4Address(), addresses.data() + 4);
    qToBigEndian(quint16(40000), addresses.data() + 8);
    qToBigEndian(quint16(443), addresses.data() + 10);
    return header + addresses;
}

QByteArray forwardedFor(const QString& client)
{
    // The client's own claim first, then the address the proxy appended.
    return QByteArray(test::upgradeRequest())
        .replace("\r\n\r\n", "\r\nX-Forwarded-For: 192.0.2.99, " + client.toLatin1() + "\r\n\r\n");
}

// A raw client's text message, and the server's first answer to it.
std::optional<QJsonObject> ask(RawClient& client, const QJsonObject& message)
{
    client.sendFrame(0x81, compact(message));
    const QList<QByteArray> heard = client.read(1);
    const QJsonDocument answer = QJsonDocument::fromJson(heard.value(0));
    return answer.isObject() ? std::optional<QJsonObject>(answer.object()) : std::nullopt;
}

} // namespace

class ClientConnectionTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    std::unique_ptr<PairingServer> server_;

    void start(const ServerOptions& options)
    {
        server_.reset();
        server_ = std::make_unique<PairingServer>(options);
        const auto error = server_->start();
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
    }

    quint16 port() const { return server_->plainPorts().first(); }

    // A connection alone, as the server's thread holds it, and what it told.
    struct Side {
        std::unique_ptr<ClientSocket> socket;
        QList<QByteArray> heard;
        bool gone = false;
    };
    std::unique_ptr<RefusalTally> tally_;
    std::shared_ptr<ConnectionSettings> settings_;
    std::unique_ptr<LoopbackAcceptor> acceptor_;
    std::vector<std::unique_ptr<Side>> sides_;

    void here(std::function<void()> task) { QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection); }

    // Each WebSocket accepted on loopback goes, open, to a connection of its own with the
    // settings as they are when it opens.
    void openWebSockets()
    {
        acceptor_ = std::make_unique<LoopbackAcceptor>([this, settings = settings_](LoopbackAcceptor::Socket socket) {
            auto webSocket = std::make_shared<ClientConnection::WebSocket>(std::move(socket));
            webSocket->async_accept([this, settings, webSocket](boost::beast::error_code error) {
                if (!error)
                    opened(std::make_shared<ClientConnection>(std::move(*webSocket), settings));
            });
        });
    }

    void opened(std::shared_ptr<ClientConnection> connection)
    {
        here([this, connection] {
            auto side = std::make_unique<Side>();
            side->socket = std::make_unique<ClientSocket>(connection, [this](std::function<void()> task) { here(std::move(task)); });
            side->socket->start(ClientSocket::Events{
                nullptr,
                nullptr,
                [side = side.get()](const QByteArray& bytes, bool, const RelayHoldPtr&) { side->heard << bytes; },
                nullptr,
                [side = side.get()] { side->gone = true; },
            });
            sides_.push_back(std::move(side));
        });
    }

    // The next side, once `client` has opened its WebSocket; none when it could not.
    Side* sideOf(RawClient& client)
    {
        const std::size_t before = sides_.size();
        if (!client.upgrade(test::upgradeRequest()).startsWith("HTTP/1.1 101"))
            return nullptr;
        return QTest::qWaitFor([&] { return sides_.size() > before; }, patienceMs) ? sides_[before].get() : nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(log_.start()); }

    void init()
    {
        tally_ = std::make_unique<RefusalTally>();
        settings_ = std::make_shared<ConnectionSettings>();
        settings_->messageLimit = 1 << 20;
        settings_->unsentLimit = 1 << 20;
        settings_->closeLinger = std::chrono::milliseconds(patienceMs);
        settings_->tally = tally_.get();
        settings_->relay = std::make_shared<RelayBudget>(RelayBudget::Limits{4 << 20, 1 << 20});
        openWebSockets();
    }

    void cleanup()
    {
        server_.reset();
        sides_.clear();
        acceptor_.reset();
    }

    // The first message alone, until the server says how to read on; then the rest in order,
    // but for the ones the connection answers itself.
    void messagesWaitForTheServerThenGoOnInOrder()
    {
        RawClient client(acceptor_->port());
        Side* side = sideOf(client);
        QVERIFY2(side, "the WebSocket did not open");
        client.sendFrame(0x81, "first");
        client.sendFrame(0x82, "second");
        QTRY_COMPARE_WITH_TIMEOUT(side->heard, QList<QByteArray>{"first"}, patienceMs);
        QTest::qWait(200);
        QCOMPARE(side->heard, QList<QByteArray>{"first"});

        side->socket->setAutoReply("ping", "pong");
        side->socket->sendText("welcome");
        side->socket->readOn();
        QCOMPARE(client.read(1), QList<QByteArray>{"welcome"});
        client.sendFrame(0x81, "ping");
        client.sendFrame(0x81, "third");
        QTRY_COMPARE_WITH_TIMEOUT(side->heard, (QList<QByteArray>{"first", "second", "third"}), patienceMs);
        QCOMPARE(client.read(2), (QList<QByteArray>{"welcome", "pong"}));
    }

    // What it answers itself counts in what waits to be written, and a client that sends and
    // never reads is ended once that passes the limit.
    void aClientThatDoesNotReadItsAnswersIsEnded()
    {
        settings_->unsentLimit = 64 * 1024;
        RawClient client(acceptor_->port());
        Side* side = sideOf(client);
        QVERIFY2(side, "the WebSocket did not open");
        side->socket->setAutoReply("ping", QByteArray(4096, 'p'));
        side->socket->readOn();
        const qsizetype logAt = test::TemporaryStreamLog::contents().size();
        // Far more answers than the kernel's buffers on both sides hold.
        const QByteArray pings = test::clientFrame(0x81, "ping").repeated(20'000);
        client.socket().write(pings);
        QTRY_VERIFY_WITH_TIMEOUT(side->gone, patienceMs);
        QCOMPARE(side->heard, QList<QByteArray>());
        QCOMPARE(logCount(QStringLiteral("không đọc những gì được gửi — đóng"), logAt), 1);
    }

    // The close frame follows what was sent before it; the connection ends at the client's
    // answer, or when the close linger runs out without one.
    void aCloseEndsAtTheAnswerOrTheLinger_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("lingerMs");
        QTest::newRow("the client answers") << true << 3 * patienceMs;
        QTest::newRow("the client does not answer") << false << 300;
    }

    void aCloseEndsAtTheAnswerOrTheLinger()
    {
        QFETCH(bool, answers);
        QFETCH(int, lingerMs);
        settings_->closeLinger = std::chrono::milliseconds(lingerMs);
        RawClient client(acceptor_->port());
        Side* side = sideOf(client);
        QVERIFY2(side, "the WebSocket did not open");
        QElapsedTimer sinceClose;
        side->socket->sendText("bye");
        side->socket->close(4000);
        sinceClose.start();
        QCOMPARE(client.read(2), (QList<QByteArray>{"bye", QByteArray("\x0F\xA0", 2)}));
        if (answers)
            client.sendFrame(0x88, QByteArray("\x0F\xA0", 2));
        QTRY_VERIFY_WITH_TIMEOUT(side->gone, patienceMs);
        QVERIFY(client.waitEnded());
        if (!answers)
            QVERIFY2(sinceClose.elapsed() >= lingerMs, qPrintable(QStringLiteral("ended after %1 ms").arg(sinceClose.elapsed())));
    }

    // Two sides of a pipe, each charged to the relay's budget and linked to the other: what one
    // client sends reaches the other whole and in order, straight, larger than the backlog and
    // the budget's share, and the budget holds none of it once it is written.
    void aPipesSidesCarryStraightThroughTheBudget()
    {
        RawClient sender(acceptor_->port());
        Side* from = sideOf(sender);
        RawClient receiver(acceptor_->port());
        Side* to = sideOf(receiver);
        QVERIFY2(from && to, "the WebSockets did not open");
        constexpr qint64 backlog = 256 * 1024;
        for (Side* side : {from, to}) {
            side->socket->chargeTo(side == from ? "sender" : "receiver");
            side->socket->setBacklog(backlog);
            side->socket->readOn();
        }
        from->socket->linkTo(*to->socket, "receiver");
        to->socket->linkTo(*from->socket, "sender");
        const QList<QByteArray> messages{QByteArray(700 * 1024, 'a'), QByteArray(1, 'b'), QByteArray(300 * 1024, 'c')};
        for (const QByteArray& message : messages)
            sender.sendFrame(0x82, message);
        QCOMPARE(receiver.read(int(messages.size())), messages);
        QCOMPARE(from->heard, QList<QByteArray>());
        // What the sender had taken for its next read goes with it.
        from->socket->abort();
        QTRY_COMPARE_WITH_TIMEOUT(settings_->relay->held(), 0, patienceMs);
    }

    // A side kept from reading still ends when its client resets the connection.
    void aSideNotReadEndsWhenItsClientResets()
    {
        RawClient client(acceptor_->port());
        Side* side = sideOf(client);
        QVERIFY2(side, "the WebSocket did not open");
        client.sendFrame(0x82, "first");
        QTRY_COMPARE_WITH_TIMEOUT(side->heard, QList<QByteArray>{"first"}, patienceMs);
        // Not read on: the server has not said how.
        side->socket->chargeTo("client");
        client.sendFrame(0x82, "unread");
        QVERIFY(client.socket().waitForBytesWritten(patienceMs));
        // A close with nothing lingering resets the connection.
        const linger reset{1, 0};
        QCOMPARE(::setsockopt(int(client.socket().socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        client.socket().abort();
        QTRY_VERIFY_WITH_TIMEOUT(side->gone, patienceMs);
        QCOMPARE(side->heard, QList<QByteArray>{"first"});
    }

    // A server let go while its clients' messages stream to its queue ends cleanly: what waits
    // there, each message holding its connection, goes while the connections' I/O loops are
    // still there to let go of their sockets and timers. Forty viewers that wait for a host keep
    // sending, each message read and handed to the queue, which drops it.
    void aServerGoesWhileMessagesComeIn()
    {
        ServerOptions options = loopbackOptions();
        options.limits.callBurst = 1000;
        const QByteArray wait = compact(test::wait(QStringLiteral("123456782")));
        for (int round = 0; round < 20; ++round) {
            start(options);
            std::vector<std::unique_ptr<RawClient>> clients;
            for (int i = 0; i < 40; ++i) {
                clients.push_back(std::make_unique<RawClient>(port()));
                QVERIFY(clients.back()->upgrade(test::upgradeRequest()).startsWith("HTTP/1.1 101"));
            }
            for (int i = 0; i < 50; ++i) {
                for (const auto& client : clients)
                    client->sendFrame(0x81, wait);
            }
            for (const auto& client : clients)
                client->socket().flush();
            QTest::qWait(round % 5 * 5);
            server_.reset();
        }
    }

    // A client that makes the server answer and never reads the answers: pongs to its pings, the
    // JSON "pong" a registered host gets, the pongs of a viewer that waits.
    void aClientThatDoesNotReadIsEnded_data()
    {
        QTest::addColumn<QString>("opening"); // "nothing", "host", "wait"
        QTest::addColumn<bool>("jsonPings");
        QTest::newRow("WebSocket pings after the upgrade") << "nothing" << false;
        QTest::newRow("a registered host's pings") << "host" << true;
        QTest::newRow("WebSocket pings of a waiting viewer") << "wait" << false;
    }

    void aClientThatDoesNotReadIsEnded()
    {
        QFETCH(QString, opening);
        QFETCH(bool, jsonPings);
        ServerOptions options = loopbackOptions();
        options.times.sendStall = 500ms;
        options.limits.unsent = 64 * 1024;
        start(options);
        const qsizetype logAt = test::TemporaryStreamLog::contents().size();
        RawClient client(port());
        QVERIFY(client.upgrade(test::upgradeRequest()).startsWith("HTTP/1.1 101"));
        if (opening == u"host") {
            const auto key = crypto::Ed25519PrivateKey::generate();
            const auto challenge = ask(client, QJsonObject{{"role", "host"}, {"pub", QString::fromLatin1(key.publicKey().toBase64())}});
            QVERIFY(challenge);
            client.sendFrame(0x81, compact(test::answerTo(challenge->value("nonce").toString(), key)));
            QCOMPARE(client.read(2).size(), 2);
        } else if (opening == u"wait") {
            QCOMPARE(ask(client, test::wait(QStringLiteral("123456782")))->value("type").toString(), QStringLiteral("waiting"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 1, patienceMs);
        // Far more than the kernel's buffers on both sides hold, written as the kernel takes it.
        const QByteArray ping = jsonPings ? test::clientFrame(0x81, compact(QJsonObject{{"op", "ping"}}))
                                          : test::clientFrame(0x89, QByteArray(125, 'p'));
        const QByteArray burst = ping.repeated(50000 * 130 / ping.size());
        for (int i = 0; i < 4; ++i)
            client.socket().write(burst);
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 0, patienceMs);
        QVERIFY(client.waitEnded());
        QCOMPARE(logCount(QStringLiteral("không đọc những gì được gửi"), logAt), 1);
    }

    // The opening as a slow link or a proxy delivers it: cut in two at every byte, the second piece
    // sent once the server has read the first. Each client calls from an address of its own, so
    // that all of them are open at once.
    void anOpeningInTwoPiecesIsAccepted_data()
    {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<bool>("behindProxy");
        QTest::newRow("the upgrade request") << QByteArray(test::upgradeRequest()) << false;
        QTest::newRow("a PROXY line and the request") << proxyLine("203.0.113.5") + test::upgradeRequest() << true;
    }

    void anOpeningInTwoPiecesIsAccepted()
    {
        QFETCH(QByteArray, opening);
        QFETCH(bool, behindProxy);
        ServerOptions options = loopbackOptions();
        if (behindProxy)
            options.trustedProxies << QHostAddress(QHostAddress::LocalHost);
        options.limits.connectionsPerAddress = int(opening.size());
        start(options);
        std::vector<std::unique_ptr<RawClient>> clients;
        for (qsizetype cut = 1; cut < opening.size(); ++cut) {
            const QHostAddress from = behindProxy ? QHostAddress(QHostAddress::LocalHost)
                                                  : QHostAddress(QStringLiteral("127.0.3.%1").arg(cut % 250 + 1));
            clients.push_back(std::make_unique<RawClient>(port(), QHostAddress(QHostAddress::LocalHost), from));
            QVERIFY(clients.back()->socket().waitForConnected(patienceMs));
            clients.back()->socket().write(opening.first(cut));
        }
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), int(clients.size()), patienceMs);
        QTest::qWait(100);
        for (qsizetype cut = 1; cut < opening.size(); ++cut)
            clients[std::size_t(cut - 1)]->socket().write(opening.mid(cut));
        QStringList refused;
        for (qsizetype cut = 1; cut < opening.size(); ++cut) {
            const QByteArray status = clients[std::size_t(cut - 1)]->upgrade(QByteArray());
            if (!status.startsWith("HTTP/1.1 101"))
                refused << QStringLiteral("%1: %2").arg(cut).arg(QString::fromLatin1(status));
        }
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join(QStringLiteral("; "))));
    }

    // Calls named as coming from clients one after another, against a rate of one call per
    // address: the reasons they get tell which address each counted under.
    void aTrustedProxysClientIsTheOneLimited_data()
    {
        QTest::addColumn<QString>("naming"); // "forwarded-for", "proxy line", "proxy binary"
        QTest::addColumn<QString>("trusted"); // the proxy the server trusts
        QTest::addColumn<QStringList>("clients"); // A, A, B as the proxy writes them
        QTest::addColumn<QStringList>("reasons"); // of calls named from A, A, then B
        const QStringList apart{"offline", "rate_limit", "offline"};
        const QStringList together{"offline", "rate_limit", "rate_limit"};
        const QStringList clients{"203.0.113.5", "203.0.113.5", "198.51.100.7"};
        QTest::newRow("X-Forwarded-For from the trusted proxy") << "forwarded-for" << "127.0.0.1" << clients << apart;
        QTest::newRow("a PROXY line from the trusted proxy") << "proxy line" << "127.0.0.1" << clients << apart;
        QTest::newRow("a binary PROXY header from the trusted proxy") << "proxy binary" << "127.0.0.1" << clients << apart;
        QTest::newRow("X-Forwarded-For from anyone else") << "forwarded-for" << "127.0.0.9" << clients << together;
        QTest::newRow("X-Forwarded-For with ports")
            << "forwarded-for" << "127.0.0.1" << QStringList{"203.0.113.5:4711", "203.0.113.5:4712", "198.51.100.7:4711"} << apart;
        QTest::newRow("X-Forwarded-For of IPv6 with ports")
            << "forwarded-for" << "127.0.0.1" << QStringList{"[2001:db8:1:2::5]:4711", "[2001:db8:1:2::6]:80", "[2001:db8:1:3::5]:4711"}
            << apart;
        QTest::newRow("X-Forwarded-For of IPv4 in NAT64 addresses")
            << "forwarded-for" << "127.0.0.1" << QStringList{"64:ff9b::203.0.113.5", "64:ff9b::203.0.113.5", "64:ff9b::198.51.100.7"}
            << apart;
        // Entries a reader would take for 8.200.1.1 and 10.200.1.1 are the proxy's own calls.
        QTest::newRow("X-Forwarded-For in forms no proxy writes")
            << "forwarded-for" << "127.0.0.1" << QStringList{"010.200.001.001", "8.200.1.1", "10.200.257"}
            << QStringList{"offline", "offline", "rate_limit"};
    }

    void aTrustedProxysClientIsTheOneLimited()
    {
        QFETCH(QString, naming);
        QFETCH(QString, trusted);
        QFETCH(QStringList, clients);
        QFETCH(QStringList, reasons);
        ServerOptions options = loopbackOptions();
        options.trustedProxies << QHostAddress(trusted);
        options.limits.callBurst = 1;
        options.limits.callEvery = 1h;
        start(options);
        const qsizetype logAt = test::TemporaryStreamLog::contents().size();
        QStringList heard;
        for (const QString& client : clients) {
            RawClient raw(port());
            const QByteArray opening = naming == u"forwarded-for" ? forwardedFor(client)
                : naming == u"proxy line"                         ? proxyLine(client) + test::upgradeRequest()
                                                                  : proxyBinary(client) + test::upgradeRequest();
            QVERIFY(raw.upgrade(opening).startsWith("HTTP/1.1 101"));
            heard << test::reasonOf(ask(raw, test::call(QStringLiteral("123456782"))));
        }
        QCOMPARE(heard, reasons);
        const bool unread = clients.contains(QStringLiteral("010.200.001.001"));
        QCOMPARE(logCount(QStringLiteral("X-Forwarded-For \"010.200.001.001\" từ"), logAt), unread ? 1 : 0);
    }

    // The caller's name follows the client the proxy names, and so do the connection cap and the
    // log.
    void aTrustedProxysClientNamesTheCallerAndFillsItsCap()
    {
        ServerOptions options = loopbackOptions();
        options.trustedProxies << QHostAddress(QHostAddress::LocalHost);
        options.limits.connectionsPerAddress = 2;
        start(options);
        const auto host = test::registeredHost(server_->host());
        QVERIFY(host);
        QStringList names;
        for (const QString client : {"203.0.113.5", "203.0.113.5", "198.51.100.7"}) {
            RawClient raw(port());
            QVERIFY(raw.upgrade(proxyLine(client) + test::upgradeRequest()).startsWith("HTTP/1.1 101"));
            QCOMPARE(ask(raw, test::call(test::idOf(*host)))->value("type").toString(), QStringLiteral("ticket"));
            names << host->next(QStringLiteral("offer"))->value("from").toString();
        }
        QCOMPARE(names[0], names[1]);
        QVERIFY(names[0] != names[2]);
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("(198.51.100.7:40000) gọi máy")));

        std::vector<std::unique_ptr<RawClient>> open;
        for (int i = 0; i < 2; ++i) {
            open.push_back(std::make_unique<RawClient>(port()));
            QVERIFY(open.back()->upgrade(proxyLine("203.0.113.5") + test::upgradeRequest()).startsWith("HTTP/1.1 101"));
        }
        RawClient third(port());
        third.upgrade(proxyLine("203.0.113.5") + test::upgradeRequest());
        QVERIFY(third.waitEnded());
        RawClient other(port());
        QVERIFY(other.upgrade(proxyLine("198.51.100.7") + test::upgradeRequest()).startsWith("HTTP/1.1 101"));
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 4, patienceMs);
    }
};

QTEST_GUILESS_MAIN(ClientConnectionTest)
#include "client_connection_test.moc"
