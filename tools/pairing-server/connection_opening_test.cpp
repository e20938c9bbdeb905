// A connection's opening alone, with real clients on loopback, plain and over TLS: what a trusted
// proxy names, the request weighed, and how it ends: a reply the client reads whole before the
// end, or the WebSocket handed on with what the client sent behind its request still to be read.
#include "base/testing/temporary_stream_log.h"
#include "tools/pairing-server/connection_opening.h"
#include "tools/pairing-server/refusal_tally.h"
#include "tools/pairing-server/testing/loopback_acceptor.h"
#include "tools/pairing-server/testing/raw_client.h"
#include "tools/pairing-server/testing/test_certificates.h"
#include "tools/pairing-server/tls_context.h"

#include <boost/beast/core/flat_buffer.hpp>

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn;
using namespace ryn::pairing_server;
using test::LoopbackAcceptor;

namespace {

// Every wait in the test, and the close linger the openings are given, uses the client's patience,
// so a server that stalls fails a row rather than hanging it.
constexpr int patienceMs = test::PairingClient::patienceMs;

// Sent right behind the request in the same write; an upgraded opening must leave it unread for
// the WebSocket, where echoFirst answers it.
const QByteArray hello = test::clientFrame(0x81, "hello");
// The server's echo of it: unmasked.
const QByteArray echo = test::clientFrame(0x81, "hello", false);

// A PROXY line naming `client` with source port 40000; from a trusted peer the opening tells that
// address and port, so rows expect the client followed by ":40000".
QByteArray proxyLine(const QByteArray& client)
{
    return "PROXY TCP4 " + client + " 127.0.0.1 40000 443\r\n";
}

// Puts `field` in as the last header field of the upgrade request by writing it in front of the
// blank line that ends the head.
QByteArray withField(const QByteArray& field)
{
    return QByteArray(test::upgradeRequest()).replace("\r\n\r\n", "\r\n" + field + "\r\n\r\n");
}

// Reads a WebSocket's first message and sends it back; the stream goes once that is written.
void echoFirst(ConnectionOpening::WebSocket handed)
{
    // The stream and the buffer are shared with both handlers, so they live until the write
    // completes; the last copy goes with the write's handler, and the stream with it.
    auto webSocket = std::make_shared<ConnectionOpening::WebSocket>(std::move(handed));
    auto message = std::make_shared<boost::beast::flat_buffer>();
    webSocket->async_read(*message, [webSocket, message](boost::beast::error_code error, std::size_t) {
        if (error)
            return;
        // Answers in the frame kind the client used, so the bytes sent back equal `echo`.
        webSocket->text(webSocket->got_text());
        // The write's error is ignored: the client's reading shows whether the echo arrived.
        webSocket->async_write(message->data(), [webSocket, message](boost::beast::error_code, std::size_t) {});
    });
}

} // namespace

// Each row opens one real client connection against its own acceptor; what the openings tell is
// counted on the test's thread through `here`.
class ConnectionOpeningTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    // Made once for the whole case: the server's TLS context and the CA the client trusts both
    // come from this directory.
    QTemporaryDir certificates_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    // Recreated for every row in init and handed to each opening through its settings.
    std::unique_ptr<RefusalTally> tally_;
    // What the openings told.
    QStringList forwarded_;
    // The outcomes arrive on the openings' I/O threads but these fields change only in tasks
    // queued by `here`, so the checks read them on the test thread.
    int upgraded_ = 0;
    QStringList ended_; // the error of each, "none" without one

    // On this thread, after what came here before.
    void here(std::function<void()> task) { QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection); }

    // Opens every accepted connection, with the test's certificate when `tls`.
    std::unique_ptr<LoopbackAcceptor> listen(std::shared_ptr<const ConnectionSettings> settings, bool tls)
    {
        // A null context makes the opening treat the listener as plain.
        return std::make_unique<LoopbackAcceptor>([this, settings, context = tls ? tls_.get() : nullptr](LoopbackAcceptor::Socket socket) {
            const auto opening = std::make_shared<ConnectionOpening>(std::move(socket), settings, context);
            opening->start(ConnectionOpening::Outcomes{
                [this](const QHostAddress& address, quint16 port) {
                    // The address is turned into text on the I/O thread; only the string crosses
                    // to the test thread.
                    here([this, named = ListenAddress{address, port}.text()] { forwarded_ << named; });
                },
                [this](ConnectionOpening::WebSocket webSocket) {
                    // The WebSocket is taken on its own I/O thread; only the count goes through
                    // `here`.
                    echoFirst(std::move(webSocket));
                    here([this] { ++upgraded_; });
                },
                [this](const boost::beast::error_code& error) {
                    // An end without an error is kept as "none", which is what every reply and
                    // refusal row expects.
                    here([this, why = error ? QString::fromStdString(error.message()) : QStringLiteral("none")] {
                        ended_ << why;
                    });
                },
            });
        });
    }

private slots:
    void initTestCase()
    {
        // The captured log is searched by rows that expect a particular line.
        QVERIFY(log_.start());
        QVERIFY(certificates_.isValid());
        QVERIFY(test::makeTestCertificates(certificates_.path(), QStringLiteral("127.0.0.1")));
        auto context = serverTlsContext(certificates_.filePath(QStringLiteral("server.pem")),
                                        certificates_.filePath(QStringLiteral("server.key")));
        // Anything but a context in the result stops the whole case here.
        QVERIFY(std::holds_alternative<std::shared_ptr<boost::asio::ssl::context>>(context));
        tls_ = std::get<std::shared_ptr<boost::asio::ssl::context>>(context);
        // The client QSslSocket has no configuration of its own; setting the default makes every
        // later socket trust the test CA.
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.setCaCertificates(QSslCertificate::fromPath(certificates_.filePath(QStringLiteral("ca.pem"))));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }

    void init()
    {
        // init runs before every data row, so refusals and outcomes of one row never reach the
        // next.
        tally_ = std::make_unique<RefusalTally>();
        forwarded_.clear();
        upgraded_ = 0;
        ended_.clear();
    }

    // The client writes `proxy` in the clear, then (over TLS after its handshake) `request` with a
    // WebSocket message right behind it, and reads until the connection ends.
    void anOpeningEndsInAReplyOrAWebSocket_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("trusted"); // the client's address is a trusted proxy's
        QTest::addColumn<QByteArray>("proxy");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer"); // the first line heard; none when the server says nothing
        QTest::addColumn<QStringList>("forwarded");
        // A piece of text the log must gain during the row; empty when no line is looked for.
        QTest::addColumn<QString>("logged");
        const QByteArray upgrade = test::upgradeRequest();
        const QByteArray switching = "HTTP/1.1 101 Switching Protocols";
        const QByteArray badRequest = "HTTP/1.1 400 Bad Request";
        const QByteArray forbidden = "HTTP/1.1 403 Forbidden";
        const QByteArray pageGet = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // The first three kinds of opening run both plain and over TLS; the rows after the loop
        // run only plain.
        for (const bool tls : {false, true}) {
            const char* over = tls ? "over TLS" : "plain";
            QTest::addRow("an upgrade, %s", over) << tls << false << QByteArray() << upgrade << switching << QStringList()
                                                  << QString();
            // Only loopback is trusted in a trusted row, so the client's own PROXY line is
            // believed.
            QTest::addRow("a trusted proxy's PROXY line, %s", over)
                << tls << true << proxyLine("203.0.113.5") << upgrade << switching << QStringList{"203.0.113.5:40000"}
                << QString();
            QTest::addRow("a page's GET with no page to serve, %s", over)
                << tls << false << QByteArray() << pageGet << badRequest << QStringList() << QString();
        }
        // Of two forwarded entries the rightmost is named; it carries no port, so the port told is
        // 0.
        QTest::newRow("X-Forwarded-For from a trusted proxy")
            << false << true << QByteArray() << withField("X-Forwarded-For: 192.0.2.99, 203.0.113.5") << switching
            << QStringList{"203.0.113.5:0"} << QString();
        // From an untrusted peer the field is ignored: the upgrade goes through and nothing is
        // told as forwarded.
        QTest::newRow("X-Forwarded-For from anyone else")
            << false << false << QByteArray() << withField("X-Forwarded-For: 203.0.113.5") << switching << QStringList()
            << QString();
        // An untrusted peer's PROXY line is not read as a header; it reaches the HTTP parser as a
        // request line and is answered 400.
        QTest::newRow("a PROXY line from anyone else")
            << false << false << proxyLine("203.0.113.5") << upgrade << badRequest << QStringList() << QString();
        // A broken header from a trusted peer ends the connection with no answer at all, and the
        // log names the peer.
        QTest::newRow("a broken PROXY header")
            << false << true << QByteArray("PROXY TCP4 somewhere\r\n") << upgrade << QByteArray() << QStringList()
            << QStringLiteral("máy chủ ghép nối: đầu PROXY hỏng từ 127.0.0.1:");
        QTest::newRow("an upgrade without its key")
            << false << false << QByteArray() << QByteArray(upgrade).replace("Sec-WebSocket-Key", "X-Key") << badRequest
            << QStringList() << QString();
        QTest::newRow("a page of another site")
            << false << false << QByteArray() << withField("Origin: https://elsewhere.example") << forbidden
            << QStringList() << QStringLiteral("mở WebSocket từ trang \"https://elsewhere.example\" — từ chối");
        // One padding field longer than longestHead by itself pushes the head past the limit; it
        // is answered 400.
        QTest::newRow("a head past the longest")
            << false << false << QByteArray()
            << withField("X-Padding: " + QByteArray(int(UpgradeRequest::longestHead), 'p')) << badRequest
            << QStringList() << QString();
        QTest::newRow("no HTTP at all")
            << false << false << QByteArray() << QByteArray("hello there\r\n\r\n") << badRequest
            << QStringList() << QString();
    }

    void anOpeningEndsInAReplyOrAWebSocket()
    {
        QFETCH(bool, tls);
        QFETCH(bool, trusted);
        QFETCH(QByteArray, proxy);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, forwarded);
        QFETCH(QString, logged);
        auto settings = std::make_shared<ConnectionSettings>();
        // The client connects from loopback, so trusting loopback makes the client count as a
        // proxy.
        if (trusted)
            settings->trustedProxies << QHostAddress(QHostAddress::LocalHost);
        // Large enough for the hello message; the close linger ends within the client's patience.
        settings->messageLimit = 1 << 16;
        settings->closeLinger = std::chrono::milliseconds(patienceMs);
        settings->tally = tally_.get();
        const auto acceptor = listen(settings, tls);
        // Where the log stood before this row's connection, so only lines written by this row are
        // searched.
        const qsizetype logAt = test::TemporaryStreamLog::contents().size();

        QSslSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost).toString(), acceptor->port());
        QVERIFY2(client.waitForConnected(patienceMs), "the client did not connect");
        // An empty `proxy` writes nothing; otherwise the PROXY bytes go in the clear before any
        // TLS handshake.
        client.write(proxy);
        if (tls) {
            client.startClientEncryption();
            QVERIFY2(client.waitForEncrypted(patienceMs), qPrintable(client.errorString()));
        }
        // The message rides in the same write as the request, so it can arrive in the same read as
        // the head.
        client.write(request + hello);
        // A reply says "Connection: close": the client hangs up once it has read it, as browsers do.
        QByteArray heard;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         heard += client.readAll();
                         // Once a whole reply head other than 101 is read, the client hangs up;
                         // after an upgrade it waits for the server to close once the echo is
                         // written.
                         if (heard.contains("\r\n\r\n") && !heard.contains(" 101 ")
                             && client.state() == QAbstractSocket::ConnectedState)
                             client.disconnectFromHost();
                         return client.state() == QAbstractSocket::UnconnectedState;
                     },
                     patienceMs),
                 qPrintable("the server did not end the connection; heard: " + heard));
        // Takes what was still buffered when the socket turned unconnected.
        heard += client.readAll();

        // With nothing heard indexOf gives -1 and left(-1) the whole, empty buffer, so an empty
        // `answer` matches a silent server.
        QCOMPARE(heard.left(heard.indexOf("\r\n")), answer);
        const bool upgrades = answer.contains(" 101 ");
        // The echo as the last bytes heard shows the message sent behind the request reached the
        // WebSocket.
        if (upgrades)
            QVERIFY2(heard.endsWith(echo), heard.constData());
        // Waits until one outcome has arrived; the next two checks then tell which one it was.
        QTRY_COMPARE_WITH_TIMEOUT(upgraded_ + ended_.size(), 1, patienceMs);
        QCOMPARE(upgraded_, upgrades ? 1 : 0);
        QCOMPARE(ended_, upgrades ? QStringList() : QStringList{"none"});
        QCOMPARE(forwarded_, forwarded);
        if (!logged.isEmpty())
            QVERIFY2(test::TemporaryStreamLog::contents().mid(logAt).contains(logged), qPrintable(logged));
    }
};

QTEST_GUILESS_MAIN(ConnectionOpeningTest)
#include "connection_opening_test.moc"
