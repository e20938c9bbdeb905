// The server's own WebSocket layer: the opening handshake and the reading of client frames.
#include "base/big_endian.h"
#include "tools/pairing-server/websocket_frames.h"
#include "tools/pairing-server/websocket_upgrade.h"

#include <QIODevice>
#include <QTest>

using namespace ryn;
using namespace ryn::pairing_server;
using WebSocketFrames::Opcode;
using Event = WebSocketFrames::Reader::Event;
using Kind = Event::Kind;

Q_DECLARE_METATYPE(Event::Kind)

namespace {

// A device that gives at most `step` bytes per read, as a socket gives what has come.
class Trickle : public QIODevice {
public:
    Trickle(QByteArray data, qint64 step) : data_(std::move(data)), step_(step)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char* out, qint64 most) override
    {
        const qint64 count = std::min({most, step_, qint64(data_.size()) - at_});
        std::memcpy(out, data_.constData() + at_, size_t(count));
        at_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 step_;
    qint64 at_ = 0;
};

// A frame as a client sends it; `firstByte` gives FIN, the reserved bits and the opcode.
QByteArray clientFrame(quint8 firstByte, const QByteArray& payload, bool masked = true)
{
    const quint8 key[4] = {0x11, 0x22, 0x33, 0x44};
    QByteArray frame;
    BigEndianWriter writer(frame);
    writer.u8(firstByte);
    const quint8 maskBit = masked ? 0x80 : 0x00;
    if (payload.size() < 126) {
        writer.u8(maskBit | quint8(payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        writer.u8(maskBit | 126);
        writer.u16(quint16(payload.size()));
    } else {
        writer.u8(maskBit | 127);
        writer.u64(quint64(payload.size()));
    }
    if (!masked)
        return frame + payload;
    frame.append(reinterpret_cast<const char*>(key), 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ key[i % 4]));
    return frame;
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 13 + 7);
    return bytes;
}

QByteArray closePayload(quint16 code, const QByteArray& reason)
{
    QByteArray payload;
    BigEndianWriter(payload).u16(code);
    return payload + reason;
}

QList<Event> readAll(const QByteArray& bytes, qint64 step, qint64 limit)
{
    Trickle device(bytes, step);
    WebSocketFrames::Reader reader(limit);
    QList<Event> events;
    for (int stalls = 0; stalls < 3;) {
        if (auto event = reader.next(device))
            events << *event;
        else
            ++stalls;
    }
    return events;
}

const QByteArray sampleRequest = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nUpgrade: websocket\r\n"
                                 "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                 "Sec-WebSocket-Version: 13\r\n\r\n";

} // namespace

class WebSocketTest : public QObject {
    Q_OBJECT

private slots:
    void upgrade_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a browser's request") << sampleRequest << true;
        QTest::newRow("headers in any case") << QByteArray(sampleRequest).replace("Upgrade: websocket", "upgrade: WebSocket")
                                             << true;
        QTest::newRow("not an upgrade") << QByteArray(sampleRequest).replace("Upgrade: websocket", "Upgrade: h2c")
                                        << false;
        QTest::newRow("no Connection upgrade") << QByteArray(sampleRequest).replace("keep-alive, Upgrade", "keep-alive")
                                               << false;
        QTest::newRow("another version") << QByteArray(sampleRequest).replace("Version: 13", "Version: 8") << false;
        QTest::newRow("a short key") << QByteArray(sampleRequest).replace("dGhlIHNhbXBsZSBub25jZQ==", "AAAA") << false;
        QTest::newRow("a POST") << QByteArray(sampleRequest).replace("GET /ws", "POST /ws") << false;
        QTest::newRow("HTTP/1.0") << QByteArray(sampleRequest).replace("HTTP/1.1", "HTTP/1.0") << false;
        QTest::newRow("a line without a colon") << QByteArray(sampleRequest).replace("Host: 127.0.0.1:8765", "Host") << false;
        QTest::newRow("unfinished") << sampleRequest.chopped(2) << false;
        QTest::newRow("too long") << QByteArray(sampleRequest).replace("Host:", "X: " + QByteArray(9000, 'x') + "\r\nHost:")
                                  << false;
    }

    void upgrade()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, accepted);
        const auto head = HttpRequest::parse(request);
        const auto reply = head ? WebSocketUpgrade::accept(*head) : std::nullopt;
        QCOMPARE(reply.has_value(), accepted);
        if (reply) {
            QVERIFY(reply->startsWith("HTTP/1.1 101 Switching Protocols\r\n"));
            // The example of RFC 6455, section 1.3.
            QVERIFY(reply->contains("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
            QVERIFY(reply->endsWith("\r\n\r\n"));
        }
    }

    void frames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QList<Kind>>("kinds");
        QTest::addColumn<QByteArray>("lastPayload");
        QTest::addColumn<int>("lastCode");
        const QByteArray large = pattern(70000);
        const QByteArray fragmented = clientFrame(0x01, "hel") + clientFrame(0x89, "ping?") + clientFrame(0x00, "lo ")
            + clientFrame(0x80, "world");
        QTest::newRow("text") << clientFrame(0x81, "hi") << qint64(100) << QList{Kind::text} << QByteArray("hi") << 0;
        QTest::newRow("binary with a 64-bit length") << clientFrame(0x82, large) << qint64(70000) << QList{Kind::binary}
                                                     << large << 0;
        QTest::newRow("an empty message") << clientFrame(0x82, QByteArray()) << qint64(100) << QList{Kind::binary}
                                          << QByteArray() << 0;
        QTest::newRow("fragments with a ping between") << fragmented << qint64(100) << QList{Kind::ping, Kind::text}
                                                       << QByteArray("hello world") << 0;
        QTest::newRow("pong") << clientFrame(0x8A, "p") << qint64(100) << QList{Kind::pong} << QByteArray("p") << 0;
        QTest::newRow("close with a reason") << clientFrame(0x88, closePayload(1000, "bye")) << qint64(100)
                                             << QList{Kind::close} << QByteArray("bye") << 1000;
        QTest::newRow("close without a code") << clientFrame(0x88, QByteArray()) << qint64(100) << QList{Kind::close}
                                              << QByteArray() << 1005;
        QTest::newRow("at the limit") << clientFrame(0x82, pattern(10)) << qint64(10) << QList{Kind::binary} << pattern(10)
                                      << 0;
        QTest::newRow("over the limit") << clientFrame(0x82, pattern(11)) + clientFrame(0x81, "after") << qint64(10)
                                        << QList{Kind::failure} << QByteArray() << 1009;
        QTest::newRow("fragments over the limit") << clientFrame(0x02, pattern(6)) + clientFrame(0x80, pattern(5))
                                                  << qint64(10) << QList{Kind::failure} << QByteArray() << 1009;
        QTest::newRow("not masked") << clientFrame(0x81, "hi", false) << qint64(100) << QList{Kind::failure}
                                    << QByteArray() << 1002;
        QTest::newRow("a reserved bit") << clientFrame(0xC1, "hi") << qint64(100) << QList{Kind::failure} << QByteArray()
                                        << 1002;
        QTest::newRow("a reserved opcode") << clientFrame(0x83, "hi") << qint64(100) << QList{Kind::failure}
                                           << QByteArray() << 1002;
        QTest::newRow("a long control frame") << clientFrame(0x89, pattern(126)) << qint64(1000) << QList{Kind::failure}
                                              << QByteArray() << 1002;
        QTest::newRow("a fragmented ping") << clientFrame(0x09, "p") << qint64(100) << QList{Kind::failure} << QByteArray()
                                           << 1002;
        QTest::newRow("a continuation of nothing") << clientFrame(0x80, "x") << qint64(100) << QList{Kind::failure}
                                                   << QByteArray() << 1002;
        QTest::newRow("a new message within one") << clientFrame(0x01, "a") + clientFrame(0x81, "b") << qint64(100)
                                                  << QList{Kind::failure} << QByteArray() << 1002;
        QTest::newRow("text that is not UTF-8") << clientFrame(0x81, "\xC3\x28") << qint64(100) << QList{Kind::failure}
                                                << QByteArray() << 1007;
        QTest::newRow("a one-byte close") << clientFrame(0x88, "x") << qint64(100) << QList{Kind::failure} << QByteArray()
                                          << 1002;
        QTest::newRow("a length with its top bit") << QByteArray("\x82\xFF\x80\x00\x00\x00\x00\x00\x00\x01\x11\x22\x33\x44", 14)
                                                   << qint64(100) << QList{Kind::failure} << QByteArray() << 1002;
    }

    // Whatever pieces the bytes come in, the same events.
    void frames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, limit);
        QFETCH(QList<Kind>, kinds);
        QFETCH(QByteArray, lastPayload);
        QFETCH(int, lastCode);
        for (const qint64 step : {qint64(1), qint64(3), qint64(1) << 30}) {
            const QList<Event> events = readAll(bytes, step, limit);
            QList<Kind> seen;
            for (const Event& event : events)
                seen << event.kind;
            QCOMPARE(seen, kinds);
            QCOMPARE(events.last().payload, lastPayload);
            QCOMPARE(int(events.last().code), lastCode);
        }
    }

    void unmaskAtAnyPhase()
    {
        const std::array<quint8, 4> key{0xA1, 0xB2, 0xC3, 0xD4};
        const QByteArray plain = pattern(37);
        for (qint64 phase = 0; phase < 4; ++phase) {
            QByteArray bytes = plain;
            WebSocketFrames::unmask(bytes.data(), bytes.size(), key, phase);
            for (qsizetype i = 0; i < bytes.size(); ++i)
                QCOMPARE(quint8(bytes[i]), quint8(quint8(plain[i]) ^ key[(phase + i) % 4]));
        }
    }

    void serverFrames()
    {
        QCOMPARE(WebSocketFrames::header(Opcode::text, 5), QByteArray("\x81\x05", 2));
        QCOMPARE(WebSocketFrames::header(Opcode::binary, 300), QByteArray("\x82\x7E\x01\x2C", 4));
        QCOMPARE(WebSocketFrames::header(Opcode::binary, 70000),
                 QByteArray("\x82\x7F\x00\x00\x00\x00\x00\x01\x11\x70", 10));
        QCOMPARE(WebSocketFrames::closeFrame(1009), QByteArray("\x88\x02\x03\xF1", 4));
        QCOMPARE(WebSocketFrames::closeFrame(1000, QByteArray(200, 'r')).size(), 2 + 125);
    }
};

QTEST_GUILESS_MAIN(WebSocketTest)
#include "websocket_test.moc"
