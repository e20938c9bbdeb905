/*
 * Tests PairingSocket against local WebSocket servers that run on the test's thread while the
 * socket lives on a SerialQueue. Each test makes a socket through RelayDialer::makeConnection,
 * records states and received messages in a shared Heard, and polls with QTRY macros, whose waits
 * keep the test thread's event loop serving the server. Server uses Qt's own WebSocket server for
 * ordinary exchanges; RawServer answers the upgrade by hand so that a reply and pipe data can
 * share one TCP write. The cases cover state order, a close against a dropped transport, size
 * limits, cancel before and after start, a refused connection, and hand-over.
 */
#include "pairing/pairing_socket.h"

#include "base/serial_queue.h"
#include "pairing/relay_dialer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

#include <memory>

using namespace ryn;
using State = PairingSocket::State;
using Kind = PairingSocket::Received::Kind;

namespace {

// QTRY returns as soon as its condition holds, so this bounds only a failing wait.
constexpr int patienceMs = 20000;

// What the socket reported, filled on its queue.
struct Heard {
    // Appends happen on the socket's queue while the test thread reads, so every access takes this
    // lock.
    QMutex lock;
    QList<State> states;
    QString error;
    QList<PairingSocket::Received> messages;

    // A copy under the lock, so a comparison never races with an append.
    QList<State> statesNow()
    {
        QMutexLocker hold(&lock);
        return states;
    }
    QList<PairingSocket::Received> messagesNow()
    {
        QMutexLocker hold(&lock);
        return messages;
    }
    QString errorNow()
    {
        QMutexLocker hold(&lock);
        return error;
    }
};

// Reports may still arrive on the socket's queue while a test ends, so what they fill is shared.
using HeardPtr = std::shared_ptr<Heard>;

void listen(const PairingSocket::Ptr& socket, const HeardPtr& heard)
{
    // Only a non-empty error is kept, so preparing and ready never wipe out a failure's text.
    socket->setStateHandler([heard](State state, const QString& error) {
        QMutexLocker hold(&heard->lock);
        heard->states.append(state);
        if (!error.isEmpty())
            heard->error = error;
    });
}

PairingSocket::Ptr started(const QString& host, SerialQueue& queue, const HeardPtr& heard)
{
    // The handler is set before start, as the socket requires, so no state is missed.
    const auto socket = RelayDialer::makeConnection(host);
    listen(socket, heard);
    socket->start(queue);
    return socket;
}

// Receives until the socket gives a close or its end.
void readAll(const PairingSocket::Ptr& socket, const HeardPtr& heard)
{
    // Receive is armed again from inside the handler, since only one may be outstanding. It stops
    // after a close or an end, which is why a test calls readAll again to get the end that follows
    // a close.
    socket->receive([weak = std::weak_ptr(socket), heard](PairingSocket::Received message) {
        const bool last = message.kind == Kind::close || message.kind == Kind::ended;
        {
            QMutexLocker hold(&heard->lock);
            heard->messages.append(message);
        }
        // A weak pointer, so the chain of receives does not keep the socket alive.
        if (const auto alive = weak.lock(); alive && !last)
            readAll(alive, heard);
    });
}

// What a handed-over pipe read, filled on its home thread.
struct PipeReads {
    QMutex lock;
    QList<QByteArray> reads;

    QList<QByteArray> now()
    {
        QMutexLocker hold(&lock);
        return reads;
    }
};

void readPipe(const net::SessionConnection::Ptr& pipe, const std::shared_ptr<PipeReads>& reads)
{
    // Each read asks for up to 1 MiB and re-arms until the pipe reports closed.
    pipe->receive(1 << 20, [weak = std::weak_ptr(pipe), reads](net::SessionConnection::Received received) {
        if (received.closed)
            return;
        {
            QMutexLocker hold(&reads->lock);
            reads->reads.append(received.bytes);
        }
        if (const auto alive = weak.lock())
            readPipe(alive, reads);
    });
}

QString loopback(quint16 port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// A WebSocket server on the test's thread that keeps what it accepts and hears.
struct Server {
    // NonSecureMode, so the socket dials plain ws.
    QWebSocketServer listener{QStringLiteral("test"), QWebSocketServer::NonSecureMode};
    QList<QWebSocket*> accepted;
    QStringList texts;

    Server()
    {
        // Port 0 lets the system pick a free port, which host reads back.
        listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener, &QWebSocketServer::newConnection, &listener, [this] {
            QWebSocket* socket = listener.nextPendingConnection();
            // Parented to the listener, so accepted sockets go with the server.
            socket->setParent(&listener);
            socket->setMaxAllowedIncomingMessageSize(1 << 20);
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [this](const QString& text) { texts.append(text); });
            accepted.append(socket);
        });
    }
    QString host() const { return loopback(listener.serverPort()); }
};

// A WebSocket frame as a server writes it: final, unmasked.
QByteArray serverFrame(quint8 opcode, const QByteArray& payload)
{
    // 0x80 sets the final-frame bit; the mask bit stays clear, as in server frames.
    QByteArray frame(1, char(0x80 | opcode));
    // The length takes one byte below 126, a 16-bit form after 126 below 65536, otherwise a 64-bit
    // form after 127; the 100000-byte payload takes the last.
    if (payload.size() < 126) {
        frame.append(char(payload.size()));
    } else if (payload.size() < 65536) {
        frame.append(char(126));
        char length[2];
        qToBigEndian(quint16(payload.size()), length);
        frame.append(length, 2);
    } else {
        frame.append(char(127));
        char length[8];
        qToBigEndian(quint64(payload.size()), length);
        frame.append(length, 8);
    }
    return frame + payload;
}

// A WebSocket server written by hand, so that a test chooses exactly which bytes go in one write:
// it answers the upgrade, waits for the client's first frame, then writes `afterFirstFrame` at once.
class RawServer {
public:
    explicit RawServer(QByteArray afterFirstFrame) : reply_(std::move(afterFirstFrame))
    {
        listener_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener_, &QTcpServer::newConnection, &listener_, [this] {
            socket_ = listener_.nextPendingConnection();
            QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { readSome(); });
        });
    }
    QString host() const { return loopback(listener_.serverPort()); }
    bool answered() const { return answered_; }

private:
    void readSome()
    {
        // Input builds up, because the upgrade request may arrive in several reads.
        input_ += socket_->readAll();
        if (!upgraded_) {
            // The request ends at the first blank line; anything after it is frame data.
            const qsizetype end = input_.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray request = input_.first(end);
            input_.remove(0, end + 4);
            // 19 is the length of "Sec-WebSocket-Key: ", so keyAt lands on the key itself.
            const qsizetype keyAt = request.indexOf("Sec-WebSocket-Key: ") + 19;
            const QByteArray key = request.mid(keyAt, request.indexOf("\r\n", keyAt) - keyAt);
            // The accept value the WebSocket handshake requires: SHA-1 of the key joined with the
            // protocol's fixed string, in base64.
            const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                               QCryptographicHash::Sha1)
                                          .toBase64();
            socket_->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Accept: "
                           + accept + "\r\n\r\n");
            upgraded_ = true;
        }
        // A client's short frame: two header bytes, a four-byte mask, the payload.
        if (!answered_ && input_.size() >= 6 && input_.size() >= 6 + (quint8(input_[1]) & 0x7f)) {
            // The whole reply goes out in one write, and only once.
            socket_->write(reply_);
            answered_ = true;
        }
    }

    QTcpServer listener_;
    QTcpSocket* socket_ = nullptr;
    QByteArray input_;
    QByteArray reply_;
    bool upgraded_ = false;
    bool answered_ = false;
};

} // namespace

// Every test shares this queue, where each socket lives.
class PairingSocketTest : public QObject {
    Q_OBJECT

    SerialQueue queue_{QStringLiteral("test.pairing.socket")};

private slots:
    void statesAndCompactJsonThenACloseFrameWithItsReason()
    {
        Server server;
        const auto heard = std::make_shared<Heard>();
        const auto socket = started(server.host(), queue_, heard);
        // Exactly preparing then ready, with nothing in between.
        QTRY_COMPARE_WITH_TIMEOUT(heard->statesNow(), (QList{State::preparing, State::ready}), patienceMs);
        socket->sendJson(QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}});
        // The server hears compact JSON, with no spaces.
        QTRY_COMPARE_WITH_TIMEOUT(server.texts, QStringList{QStringLiteral("{\"op\":\"ping\"}")}, patienceMs);

        // Reading starts before the server sends, so all three messages reach the handler.
        readAll(socket, heard);
        server.accepted.first()->sendTextMessage(QStringLiteral("{\"type\":\"pong\"}"));
        server.accepted.first()->sendBinaryMessage(QByteArray("\x00\x01", 2));
        server.accepted.first()->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("bye"));
        // Text, binary and close arrive in that order.
        QTRY_COMPARE_WITH_TIMEOUT(heard->messagesNow().size(), 3, patienceMs);
        const auto messages = heard->messagesNow();
        QCOMPARE(messages[0].kind, Kind::text);
        QCOMPARE(messages[0].object()->value("type").toString(), QStringLiteral("pong"));
        QCOMPARE(messages[1].kind, Kind::binary);
        QCOMPARE(messages[1].content, QByteArray("\x00\x01", 2));
        QVERIFY(!messages[1].object());
        QVERIFY(RelayDialer::isWebSocketClose(messages[2]));
        QCOMPARE(messages[2].content, QByteArray("bye"));
        QVERIFY(!messages[2].object());
        // The server's close counts as a failure, and its reason reaches the error text.
        QTRY_COMPARE_WITH_TIMEOUT(heard->statesNow().size(), 3, patienceMs);
        QCOMPARE(heard->statesNow().last(), State::failed);
        QVERIFY(heard->errorNow().contains(QStringLiteral("bye")));

        // Every later receive gives the end at once.
        readAll(socket, heard);
        QTRY_COMPARE_WITH_TIMEOUT(heard->messagesNow().size(), 4, patienceMs);
        QCOMPARE(heard->messagesNow().last().kind, Kind::ended);
    }

    void aDroppedTransportIsNoClose()
    {
        Server server;
        const auto heard = std::make_shared<Heard>();
        const auto socket = started(server.host(), queue_, heard);
        QTRY_VERIFY_WITH_TIMEOUT(heard->statesNow().contains(State::ready), patienceMs);
        readAll(socket, heard);
        // An abort sends no close frame, so the socket's only message is its end.
        server.accepted.first()->abort();
        QTRY_COMPARE_WITH_TIMEOUT(heard->messagesNow().size(), 1, patienceMs);
        const auto end = heard->messagesNow().first();
        QCOMPARE(end.kind, Kind::ended);
        QVERIFY(!end.error.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(heard->statesNow().last(), State::failed, patienceMs);
    }

    void messagesAboveTheLimitEndTheSocket()
    {
        Server server;
        const auto heard = std::make_shared<Heard>();
        const auto socket = started(server.host(), queue_, heard);
        QTRY_VERIFY_WITH_TIMEOUT(heard->statesNow().contains(State::ready), patienceMs);
        readAll(socket, heard);
        // A message of exactly maxMessage is taken whole; a byte more ends the socket.
        server.accepted.first()->sendBinaryMessage(QByteArray(PairingSocket::maxMessage, 'a'));
        QTRY_COMPARE_WITH_TIMEOUT(heard->messagesNow().size(), 1, patienceMs);
        QCOMPARE(heard->messagesNow().first().content.size(), PairingSocket::maxMessage);
        server.accepted.first()->sendBinaryMessage(QByteArray(PairingSocket::maxMessage + 1, 'b'));
        QTRY_COMPARE_WITH_TIMEOUT(heard->statesNow().last(), State::failed, patienceMs);
        // The accepted message, then the end.
        QTRY_COMPARE_WITH_TIMEOUT(heard->messagesNow().size(), 2, patienceMs);
        QCOMPARE(heard->messagesNow().last().kind, Kind::ended);
    }

    void cancelEndsOnceAndSendsNothingMore()
    {
        Server server;
        const auto heard = std::make_shared<Heard>();
        const auto socket = started(server.host(), queue_, heard);
        QTRY_VERIFY_WITH_TIMEOUT(heard->statesNow().contains(State::ready), patienceMs);
        readAll(socket, heard);
        socket->cancel();
        // The second cancel finds the socket ended and does nothing.
        socket->cancel();
        QTRY_COMPARE_WITH_TIMEOUT(heard->messagesNow().size(), 1, patienceMs);
        QCOMPARE(heard->messagesNow().first().error, QStringLiteral("cancelled"));
        // Sent after the cancel, and expected to be dropped.
        socket->sendJson(QJsonObject{{QStringLiteral("late"), true}});
        // The close reaches the server before the final checks.
        QTRY_COMPARE_WITH_TIMEOUT(server.accepted.first()->state(), QAbstractSocket::UnconnectedState, patienceMs);
        QCOMPARE(heard->statesNow(), (QList{State::preparing, State::ready, State::cancelled}));
        QVERIFY(server.texts.isEmpty());
    }

    void cancelBeforeTheStartReportsOnlyCancelled()
    {
        const auto heard = std::make_shared<Heard>();
        // Port 9 is never dialled: the cancel before start makes begin end before creating a
        // socket.
        const auto socket = RelayDialer::makeConnection(QStringLiteral("127.0.0.1:9"));
        listen(socket, heard);
        socket->cancel();
        socket->start(queue_);
        QTRY_COMPARE_WITH_TIMEOUT(heard->statesNow(), QList{State::cancelled}, patienceMs);
    }

    void refusedConnectionFailsWithItsText()
    {
        quint16 port = 0;
        {
            // The probe closes at the end of this scope, leaving a port that is expected to refuse
            // the connection.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        const auto heard = std::make_shared<Heard>();
        const auto socket = started(loopback(port), queue_, heard);
        // A refused connection reports failed straight after preparing, with no ready.
        QTRY_COMPARE_WITH_TIMEOUT(heard->statesNow(), (QList{State::preparing, State::failed}), patienceMs);
        QVERIFY(!heard->errorNow().isEmpty());
    }

    // The server's "ok" and the session's first message (larger than a control message may be)
    // arrive in one TCP write; the handed-over connection reads that message first, byte for byte.
    void handOverKeepsWhatCameWithTheOk()
    {
        // 100000 bytes exceeds maxMessage, so the socket would fail if the join had not widened
        // its limit; the varying byte pattern makes truncation or reordering visible.
        QByteArray first(100000, Qt::Uninitialized);
        for (qsizetype i = 0; i < first.size(); ++i)
            first[i] = char(i * 7 + 3);
        // The ok and both pipe frames go out in one write.
        RawServer server(serverFrame(0x1, R"({"type":"ok"})") + serverFrame(0x2, first) + serverFrame(0x2, "second"));
        const auto heard = std::make_shared<Heard>();
        const auto socket = started(server.host(), queue_, heard);
        QTRY_VERIFY_WITH_TIMEOUT(heard->statesNow().contains(State::ready), patienceMs);

        SerialQueue home(QStringLiteral("test.pairing.home"));
        struct Joined {
            QMutex lock;
            net::SessionConnection::Ptr pipe;
        };
        const auto joined = std::make_shared<Joined>();
        const auto pipeNow = [joined] {
            QMutexLocker hold(&joined->lock);
            return joined->pipe;
        };
        // Both calls run on the queue in order, so the join is sent before the receive is armed,
        // and handOver is called on the queue from the handler.
        queue_.sync([&] {
            socket->sendJoin(QJsonObject{{QStringLiteral("op"), QStringLiteral("join")}});
            socket->receive([joined, weak = std::weak_ptr(socket), home = home.thread()](PairingSocket::Received reply) {
                const auto alive = weak.lock();
                // The text ok goes to the inbox, while the binary frames after it go aside for the
                // pipe.
                if (alive && reply.object() && reply.object()->value("type") == QStringLiteral("ok")) {
                    QMutexLocker hold(&joined->lock);
                    joined->pipe = alive->handOver(home);
                }
            });
        });
        QTRY_VERIFY_WITH_TIMEOUT(server.answered(), patienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(pipeNow() != nullptr, patienceMs);

        const net::SessionConnection::Ptr pipe = pipeNow();
        const auto reads = std::make_shared<PipeReads>();
        // The pipe is started before it is read.
        pipe->start();
        readPipe(pipe, reads);
        // Each kept message comes back as one read, in arrival order.
        QTRY_COMPARE_WITH_TIMEOUT(reads->now().size(), 2, patienceMs);
        QCOMPARE(reads->now()[0], first);
        QCOMPARE(reads->now()[1], QByteArray("second"));
        // The pairing socket reports nothing after the hand-over.
        QCOMPARE(heard->statesNow(), (QList{State::preparing, State::ready}));
        // Cancelled so that the pipe does not outlive the test.
        pipe->cancel();
    }
};

QTEST_GUILESS_MAIN(PairingSocketTest)
#include "pairing_socket_test.moc"
