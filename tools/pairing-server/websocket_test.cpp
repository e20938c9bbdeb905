// The server's WebSocket layer on the wire, as hand-written clients see it on loopback: the opening
// handshake, the frames a client may send and those it must not, and the frames the server sends.
#include "base/testing/temporary_stream_log.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/pairing_calls.h"
#include "tools/pairing-server/testing/raw_client.h"

#include <QJsonDocument>
#include <QTest>

using namespace ryn;
using namespace ryn::pairing_server;
using namespace std::chrono_literals;
using test::clientFrame;
using test::HeardMessage;
using test::RawClient;
using Kind = HeardMessage::Kind;

// Lets Kind be used inside a QTest data column, as QList<Kind>.
Q_DECLARE_METATYPE(HeardMessage::Kind)

namespace {

constexpr int patienceMs = test::PairingClient::patienceMs;

// A complete upgrade request whose Connection field lists another token beside Upgrade, so
// matching must find a token within a list.
const QByteArray sampleRequest = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nUpgrade: websocket\r\n"
                                 "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                 "Sec-WebSocket-Version: 13\r\n\r\n";

QByteArray withOrigin(const QByteArray& origin)
{
    // Inserts the Origin field before the blank line that ends the head.
    return QByteArray(sampleRequest).replace("\r\n\r\n", "\r\nOrigin: " + origin + "\r\n\r\n");
}

QByteArray pattern(qsizetype size)
{
    // Bytes vary with their index (7, 20, 33 …), so a misplaced or wrongly unmasked byte changes
    // what arrives.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 13 + 7);
    return bytes;
}

QByteArray closePayload(quint16 code, const QByteArray& reason = QByteArray())
{
    // A close payload: the two-byte big-endian code followed by the reason.
    QByteArray payload;
    BigEndianWriter(payload).u16(code);
    return payload + reason;
}

QByteArray joinText(const QString& session)
{
    // A compact JSON join for the session in the viewer role, as one text message.
    return QJsonDocument(test::join(session, QStringLiteral("viewer"))).toJson(QJsonDocument::Compact);
}

} // namespace

class WebSocketTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    std::unique_ptr<PairingServer> server_;
    quint16 port_ = 0;

    // A call's pipe: its host side a Qt client, its viewer side a raw client that has joined.
    struct Pipe {
        std::unique_ptr<test::PairingHost> host;
        std::unique_ptr<test::PairingClient> hostSide;
        std::unique_ptr<RawClient> viewerSide;
    };
    // Registers a host, calls it to learn the session, joins the host side, then upgrades a raw
    // client and joins it as viewer. Any failed step gives nullopt, which the caller's QVERIFY
    // reports.
    std::optional<Pipe> pipe()
    {
        Pipe pipe{test::registeredHost(server_->host()), nullptr, nullptr};
        const auto session = pipe.host ? test::sessionOfCall(server_->host(), test::idOf(*pipe.host)) : std::nullopt;
        pipe.hostSide = session ? test::joinedAsHost(server_->host(), *pipe.host, *session) : nullptr;
        if (!pipe.hostSide)
            return std::nullopt;
        pipe.viewerSide = std::make_unique<RawClient>(port_);
        if (!pipe.viewerSide->upgrade(test::upgradeRequest()).startsWith("HTTP/1.1 101"))
            return std::nullopt;
        pipe.viewerSide->sendFrame(0x81, joinText(*session));
        // The viewer's first frame must be the join's "ok" reply before relaying can be tested.
        if (pipe.viewerSide->read(1).value(0) != "{\"type\":\"ok\"}")
            return std::nullopt;
        return pipe;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(log_.start());
        ServerOptions options = test::loopbackOptions();
        // A public name, so Origin checks can accept it besides the loopback address.
        options.publicHost = QStringLiteral("pair.example.net");
        server_ = std::make_unique<PairingServer>(options);
        // The check expects start() to report no error.
        QVERIFY(!server_->start());
        port_ = server_->plainPorts().first();
    }

    void cleanupTestCase() { server_.reset(); }

    void upgrade_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        // The three status lines the handshake can answer with.
        const QByteArray accepted("HTTP/1.1 101 Switching Protocols");
        const QByteArray refused("HTTP/1.1 400 Bad Request");
        const QByteArray foreign("HTTP/1.1 403 Forbidden");
        QTest::newRow("a native client's request") << sampleRequest << accepted;
        // Field names and the upgrade token are matched without regard to case.
        QTest::newRow("headers in any case")
            << QByteArray(sampleRequest).replace("Upgrade: websocket", "upgrade: WebSocket") << accepted;
        QTest::newRow("not an upgrade") << QByteArray(sampleRequest).replace("Upgrade: websocket", "Upgrade: h2c")
                                        << refused;
        QTest::newRow("no Connection upgrade") << QByteArray(sampleRequest).replace("keep-alive, Upgrade", "keep-alive")
                                               << refused;
        QTest::newRow("another version") << QByteArray(sampleRequest).replace("Version: 13", "Version: 8") << refused;
        // A key too short to be a valid nonce is refused.
        QTest::newRow("a short key") << QByteArray(sampleRequest).replace("dGhlIHNhbXBsZSBub25jZQ==", "AAAA") << refused;
        QTest::newRow("a POST") << QByteArray(sampleRequest).replace("GET /ws", "POST /ws") << refused;
        QTest::newRow("HTTP/1.0") << QByteArray(sampleRequest).replace("HTTP/1.1", "HTTP/1.0") << refused;
        QTest::newRow("a line without a colon") << QByteArray(sampleRequest).replace("Host: 127.0.0.1:8765", "Host")
                                                << refused;
        // 9000 bytes in one field push the head past what the server takes.
        QTest::newRow("too long") << QByteArray(sampleRequest).replace("Host:", "X: " + QByteArray(9000, 'x') + "\r\nHost:")
                                  << refused;
        // Browsers name the page that opens a WebSocket; only the server's own pages may.
        QTest::newRow("the server's own page") << withOrigin("http://127.0.0.1:8765") << accepted;
        // The public name matches whatever its case.
        QTest::newRow("its public name") << withOrigin("https://Pair.Example.NET") << accepted;
        QTest::newRow("another site") << withOrigin("https://evil.example") << foreign;
        // The port is part of the origin; the same host on another port is foreign.
        QTest::newRow("the server's host on another port") << withOrigin("http://127.0.0.1:8766") << foreign;
        // A name that only starts with the public name is not it.
        QTest::newRow("its public name's lookalike") << withOrigin("https://pair.example.net.evil.example") << foreign;
        // The literal origin "null" is refused.
        QTest::newRow("a page with no origin") << withOrigin("null") << foreign;
    }

    void upgrade()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        RawClient client(port_);
        QCOMPARE(client.upgrade(request), status);
        if (status.contains("101")) {
            // The example of RFC 6455, section 1.3.
            QVERIFY(client.head().contains("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
            return;
        }
        // A refused client sees its connection end.
        QVERIFY(client.waitEnded());
    }

    // Frames that break the protocol, as the first thing a client says: the server closes with the
    // matching code and ends the connection.
    void brokenFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("code");
        // One byte over 64 KiB for a first message.
        QTest::newRow("over the first message's limit") << clientFrame(0x81, QByteArray(64 * 1024 + 1, '{')) << 1009;
        // Each fragment is within the limit, but their sum of 80000 is not.
        QTest::newRow("fragments over the limit") << clientFrame(0x02, pattern(40000)) + clientFrame(0x80, pattern(40000))
                                                  << 1009;
        // The last argument sends the frame unmasked.
        QTest::newRow("not masked") << clientFrame(0x81, "{}", false) << 1002;
        // 0xC1 is a final text frame with a reserved bit set.
        QTest::newRow("a reserved bit") << clientFrame(0xC1, "{}") << 1002;
        // Opcode 3 is not a defined opcode.
        QTest::newRow("a reserved opcode") << clientFrame(0x83, "{}") << 1002;
        // 126 bytes is one more than a control frame may hold.
        QTest::newRow("a long control frame") << clientFrame(0x89, pattern(126)) << 1002;
        // A ping without its FIN bit is a fragmented control frame.
        QTest::newRow("a fragmented ping") << clientFrame(0x09, "p") << 1002;
        // A final continuation while no message is in progress.
        QTest::newRow("a continuation of nothing") << clientFrame(0x80, "x") << 1002;
        // A non-final text fragment followed by a fresh text frame instead of a continuation.
        QTest::newRow("a new message within one") << clientFrame(0x01, "a") + clientFrame(0x81, "b") << 1002;
        QTest::newRow("text that is not UTF-8") << clientFrame(0x81, "\xC3\x28") << 1007;
        // A close payload of one byte cannot hold a code.
        QTest::newRow("a one-byte close") << clientFrame(0x88, "x") << 1002;
        // Past every limit before it breaks the format.
        QTest::newRow("a length with its top bit")
            << QByteArray("\x82\xFF\x80\x00\x00\x00\x00\x00\x00\x01\x11\x22\x33\x44", 14) << 1009;
    }

    void brokenFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, code);
        RawClient client(port_);
        QVERIFY(client.upgrade(test::upgradeRequest()).startsWith("HTTP/1.1 101"));
        client.socket().write(bytes);
        // The close frame's payload starts with the expected code; any reason after it is ignored.
        QCOMPARE(client.read(1).value(0).left(2), closePayload(quint16(code)));
        QVERIFY(client.waitEnded());
    }

    // Whatever frames a client sends a joined pipe, the other side hears whole messages.
    void framesAcrossAPipe_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<Kind>>("kinds");
        QTest::addColumn<QList<QByteArray>>("messages");
        // Empty rows expect no pong, and the check is skipped.
        QTest::addColumn<QByteArray>("pong"); // what the sender hears back first; empty for nothing
        // 70000 bytes is over 0xFFFF, so the client frame takes the 8-byte length form.
        const QByteArray large = pattern(70000);
        QTest::newRow("text") << clientFrame(0x81, "hi") << QList{Kind::text} << QList<QByteArray>{"hi"} << QByteArray();
        QTest::newRow("binary with a 64-bit length") << clientFrame(0x82, large) << QList{Kind::binary}
                                                     << QList<QByteArray>{large} << QByteArray();
        QTest::newRow("an empty message") << clientFrame(0x82, QByteArray()) << QList{Kind::binary}
                                          << QList<QByteArray>{QByteArray()} << QByteArray();
        QTest::newRow("fragments with a ping between")
            << clientFrame(0x01, "hel") + clientFrame(0x89, "ping?") + clientFrame(0x00, "lo ") + clientFrame(0x80, "world")
            << QList{Kind::text} << QList<QByteArray>{"hello world"} << QByteArray("ping?");
        // A pong needs no answer and does not disturb the message that follows.
        QTest::newRow("a pong, then text") << clientFrame(0x8A, "p") + clientFrame(0x81, "after") << QList{Kind::text}
                                           << QList<QByteArray>{"after"} << QByteArray();
    }

    void framesAcrossAPipe()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<Kind>, kinds);
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QByteArray, pong);
        auto pipe = this->pipe();
        QVERIFY(pipe);
        pipe->viewerSide->socket().write(bytes);
        // The host side's first heard entry comes before these frames, so the relayed messages
        // start at index 1.
        QTRY_COMPARE_WITH_TIMEOUT(pipe->hostSide->heard().size(), 1 + messages.size(), patienceMs);
        for (qsizetype i = 0; i < messages.size(); ++i) {
            QCOMPARE(pipe->hostSide->heard()[1 + i].kind, kinds[i]);
            QVERIFY(pipe->hostSide->heard()[1 + i].bytes == messages[i]);
        }
        if (!pong.isEmpty()) {
            // The viewer's first frame is the join's "ok", so the pong is its second.
            QCOMPARE(pipe->viewerSide->read(2).value(1), pong);
            // 0x8A is a final pong frame.
            QCOMPARE(quint8(pipe->viewerSide->frames().value(1).at(0)), quint8(0x8A));
        }
    }

    // Each message in one final, unmasked frame, with the shortest length that holds it.
    void serverFrames()
    {
        auto pipe = this->pipe();
        QVERIFY(pipe);
        pipe->hostSide->socket().sendTextMessage(QStringLiteral("hello"));
        pipe->hostSide->socket().sendBinaryMessage(QByteArray(300, 'b'));
        pipe->hostSide->socket().sendBinaryMessage(QByteArray(70000, 'c'));
        // The join's "ok" plus the three messages sent.
        QCOMPARE(pipe->viewerSide->read(4).size(), 4);
        const QList<QByteArray>& frames = pipe->viewerSide->frames();
        // 5 fits in the 7-bit length: 0x81, then 0x05, then the text.
        QCOMPARE(frames[1], QByteArray("\x81\x05hello", 7));
        // 300 needs the 2-byte length form.
        QCOMPARE(frames[2].first(4), QByteArray("\x82\x7E\x01\x2C", 4));
        // 70000 needs the 8-byte length form.
        QCOMPARE(frames[3].first(10), QByteArray("\x82\x7F\x00\x00\x00\x00\x00\x01\x11\x70", 10));
    }

    // A client's close is answered with the same, and the connection ends.
    void aClientsCloseIsAnswered()
    {
        RawClient client(port_);
        QVERIFY(client.upgrade(test::upgradeRequest()).startsWith("HTTP/1.1 101"));
        client.sendFrame(0x88, closePayload(1000, "bye"));
        // The answer echoes the client's code without its reason.
        QCOMPARE(client.read(1).value(0), closePayload(1000));
        // 0x88 is a final close frame.
        QCOMPARE(quint8(client.frames().value(0).at(0)), quint8(0x88));
        QVERIFY(client.waitEnded());
    }
};

QTEST_GUILESS_MAIN(WebSocketTest)
#include "websocket_test.moc"
