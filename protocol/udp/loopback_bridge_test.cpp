/*
 * Drives two bridged pipes from test::PipePair end to end. A viewer client connects to pipe A's
 * loopback listener, pipe B relays to a local QTcpServer, and the relay's impairments add loss.
 * BridgedSession wires both sides, and connect() waits until the host-side connection exists. The
 * tests check frame splitting, byte-exact viewer traffic, host-side loss of large frames only, and
 * acknowledgement flags by side and size. They also cover one-connection listening, the shutdown
 * paths and the in-flight limit.
 */
#include "protocol/udp/loopback_bridge.h"

#include "protocol/session/stream_message.h"
#include "base/testing/temporary_stream_log.h"
#include "protocol/udp/bridge_connection.h"
#include "protocol/udp/testing/pipe_pair.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>

using namespace ryn;
using namespace std::chrono_literals;
using ryn::test::LossyRelay;
using ryn::test::PipePair;
using ryn::test::quickPacing;
using Direction = LossyRelay::Direction;
using Type = StreamMessage::Type;

namespace {

constexpr int patienceMs = 30000;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A session frame whose payload starts with its number, so frames can be told apart.
QByteArray frame(Type type, int number, qsizetype payloadSize)
{
    // For number 3 and payloadSize 6, the payload is 3:dddd; a size shorter than the prefix cuts
    // the prefix itself. The encoded frame is payloadSize + 5 bytes, as fromHost[0] checks below,
    // where 4090 gives 4095.
    QByteArray payload = QByteArray::number(number).append(':');
    payload.append(QByteArray(std::max<qsizetype>(payloadSize - payload.size(), 0), char('a' + number % 26)));
    return StreamMessage::encodeFrame(type, payload.left(payloadSize));
}

QByteArray joined(const QList<QByteArray>& frames)
{
    QByteArray bytes;
    for (const QByteArray& piece : frames)
        bytes += piece;
    return bytes;
}

// Reads everything a socket receives into `into` as it comes.
void collect(QTcpSocket& socket, QByteArray& into)
{
    // The lambda captures into by reference, so the buffer must outlive the socket's readyRead
    // deliveries.
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { into += socket.readAll(); });
}


LossyRelay::Impairment lossy(double drop)
{
    LossyRelay::Impairment impairment;
    // Only drop varies between callers; duplication, reordering and jitter stay small and fixed.
    impairment.drop = drop;
    impairment.duplicate = 0.01;
    impairment.reorder = 0.02;
    impairment.jitter = 1ms;
    return impairment;
}

// A session carried over two bridged pipes: the viewer's session client connects to the listener
// of pipe A; pipe B, on the host side, connects to a stand-in for the stream server's port.
struct BridgedSession {
    std::atomic<int> viewerEnded = 0;
    std::atomic<int> hostEnded = 0;
    // Takes the stream server's place: the host pipe's relay connects to its port.
    QTcpServer server;
    PipePair pair;
    // The host pipe's handlers copy this pointer, so the relay's state survives between messages
    // and into the close handler.
    std::shared_ptr<RelayBox> box = std::make_shared<RelayBox>();
    std::shared_ptr<LocalListener> listener;
    QTcpSocket client;
    // The host-side socket as accepted by server; null until connect() succeeds.
    QTcpSocket* hostSide = nullptr;

    BridgedSession(quint32 seed, DirectPipe::Times times) : pair(seed, times)
    {
        // On failure the constructor stops here with listener null, which makes connect() return
        // false.
        if (!pair.isValid() || !server.listen(QHostAddress::LocalHost, 0))
            return;
        const quint16 port = server.serverPort();
        const std::weak_ptr<DirectPipe> host = pair.b();
        const auto hostEnd = [this] { ++hostEnded; };
        // Each message on pipe B goes to the relay, which opens the TCP connection on the first
        // one; the handler reaches its own pipe through a weak pointer.
        pair.b()->setOnMessage([host, box = box, port, hostEnd](const QByteArray& message) {
            if (const auto pipe = host.lock())
                DirectPipe::relayToLocalPort(message, box, port, *pipe, hostEnd);
        });
        pair.b()->setOnClosed([box = box, hostEnd] { DirectPipe::closeLocalRelay(box, hostEnd); });
        listener = DirectPipe::openLocalListener(*pair.a(), pair.queueA(), [this] { ++viewerEnded; });
        // quickPacing's shorter pump interval needs the pair to pace quickly as well.
        if (times.pumpEvery < DirectPipe::Times().pumpEvery)
            pair.paceQuickly();
    }

    ~BridgedSession() { client.abort(); }

    // The client connects through both bridges; the host side's connection is accepted.
    bool connect()
    {
        if (!listener)
            return false;
        client.connectToHost(QHostAddress::LocalHost, listener->port());
        // A pending connection on server proves the whole chain: the listener accepted, the
        // wake-up crossed the pipe, and the host relay connected.
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, patienceMs))
            return false;
        hostSide = server.nextPendingConnection();
        return client.state() == QAbstractSocket::ConnectedState;
    }
};

} // namespace

class LoopbackBridgeTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;

    static QString log() { return test::TemporaryStreamLog::contents(); }

private slots:
    void initTestCase() { QVERIFY(log_.start()); }

    void nextFrame_data()
    {
        QTest::addColumn<QByteArray>("buffered");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QByteArray>("left");
        // A length counts the type byte and the payload: 00000002 is followed by two bytes, 11 aa.
        QTest::newRow("two whole frames and half of a third")
            << hex("0000000211aa" "0000000111" "0000000311") << QList<QByteArray>{hex("0000000211aa"), hex("0000000111")}
            << hex("0000000311");
        QTest::newRow("unknown type is passed on") << hex("00000001ff") << QList<QByteArray>{hex("00000001ff")}
                                                   << QByteArray();
        // A bare four-byte length waits for more bytes; once a byte follows, a zero length drops
        // the whole buffer.
        QTest::newRow("four bytes wait, even of length 0") << hex("00000000") << QList<QByteArray>{} << hex("00000000");
        QTest::newRow("length 0 discards everything") << hex("0000000011ffff") << QList<QByteArray>{} << QByteArray();
        QTest::newRow("length past the limit discards everything")
            << hex("008000011100") << QList<QByteArray>{} << QByteArray();
        // One past the limit discards at once, while exactly the limit is accepted and waits for
        // its body.
        QTest::newRow("length at the limit waits") << hex("0080000011") << QList<QByteArray>{} << hex("0080000011");
    }

    void nextFrame()
    {
        QFETCH(QByteArray, buffered);
        QList<QByteArray> frames;
        while (const auto next = BridgeConnection::nextFrame(buffered))
            frames.append(*next);
        QTEST(frames, "frames");
        QTEST(buffered, "left");
    }

    // A session-like stream from the viewer: input events, file pieces and frames as large as
    // video, through both bridges at 5 % loss, reaches the host byte for byte and in order.
    void viewerStreamArrivesWholeAndInOrder()
    {
        BridgedSession session(21, quickPacing());
        QVERIFY(session.connect());
        session.pair.relay().setImpairment(Direction::aToB, lossy(0.05));
        session.pair.relay().setImpairment(Direction::bToA, lossy(0.05));
        QByteArray received;
        collect(*session.hostSide, received);
        QList<QByteArray> frames;
        // 240 mouse moves, with a 262,144-byte file piece every 40 and a 50,000-byte clipboard
        // frame every 12, all of which the viewer side acknowledges.
        for (int i = 0; i < 240; ++i) {
            frames.append(frame(Type::mouseMove, i, 95));
            if (i % 40 == 20)
                frames.append(frame(Type::fileData, i, 262'144));
            if (i % 12 == 5)
                frames.append(frame(Type::clipboard, i, 50'000));
        }
        const QByteArray stream = joined(frames);
        session.client.write(stream);
        QTRY_VERIFY_WITH_TIMEOUT(received.size() >= stream.size(), patienceMs);
        QCOMPARE(received.size(), stream.size());
        QVERIFY(received == stream);
        // The loss is recovered without either side reporting an end.
        QCOMPARE(session.viewerEnded + session.hostEnded, 0);
    }

    // From the host, frames of 4096 bytes and more go unacknowledged and may be lost, but what
    // arrives is whole frames in the order written, and every smaller frame arrives.
    void hostStreamKeepsOrderAndEverySmallFrame()
    {
        BridgedSession session(22, quickPacing());
        QVERIFY(session.connect());
        session.pair.relay().setImpairment(Direction::aToB, lossy(0.05));
        session.pair.relay().setImpairment(Direction::bToA, lossy(0.05));
        QByteArray received;
        collect(session.client, received);
        QList<QByteArray> frames, small;
        for (int i = 0; i < 300; ++i) {
            // Every fifth frame is 50,000 bytes of video, above largeFrame; the rest are 300-byte
            // audio frames below it.
            const bool video = i % 5 == 2;
            frames.append(frame(video ? Type::frame : Type::audio, i, video ? 50'000 : 300));
            if (!video)
                small.append(frames.last());
        }
        session.hostSide->write(joined(frames));
        // i = 299 is audio, so the last small frame is also the last frame written.
        QTRY_VERIFY_WITH_TIMEOUT(received.endsWith(small.last()), patienceMs);
        QList<QByteArray> arrived;
        while (const auto next = BridgeConnection::nextFrame(received))
            arrived.append(*next);
        // Nothing left over means only whole frames arrived.
        QVERIFY(received.isEmpty());
        qsizetype position = 0;
        QList<QByteArray> smallArrived;
        for (const QByteArray& piece : arrived) {
            // Searching from the last match's position rejects a frame that arrives ahead of one
            // already seen.
            position = frames.indexOf(piece, position);
            QVERIFY2(position >= 0, "a frame that was not sent, or out of order");
            if (piece.size() < BridgeConnection::largeFrame)
                smallArrived.append(piece);
        }
        QCOMPARE(smallArrived, small);
    }

    void framesGoAcknowledgedByTheirSideAndSize()
    {
        BridgedSession session(23, DirectPipe::Times());
        std::mutex lock;
        QMap<std::pair<int, quint32>, bool> acknowledged; // (direction, message) to its flag
        session.pair.relay().setTap([&](Direction direction, QByteArrayView datagram) {
            const auto decoded = DatagramPipe::Header::decode(datagram);
            // Records the flag from the first fragment of each non-FEC data message, keyed by
            // direction and message ID.
            if (decoded && decoded->first.total != 0 && !decoded->first.isFec && decoded->first.index == 0) {
                std::lock_guard guard(lock);
                acknowledged[{int(direction), decoded->first.messageID}] = decoded->first.needsAck;
            }
        });
        QVERIFY(session.connect());
        QByteArray toHost, toViewer;
        collect(*session.hostSide, toHost);
        collect(session.client, toViewer);
        // The viewer's first frame is 4096 bytes, which the viewer side still acknowledges; the
        // host's pair falls on either side of largeFrame, at 4095 and 4096 bytes.
        const QList<QByteArray> fromViewer = {frame(Type::text, 1, 4091), frame(Type::clipboard, 2, 100'000)};
        const QList<QByteArray> fromHost = {frame(Type::appList, 1, 4090), frame(Type::appList, 2, 4091)};
        session.client.write(joined(fromViewer));
        session.hostSide->write(joined(fromHost));
        QTRY_COMPARE_WITH_TIMEOUT(toHost, joined(fromViewer), patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(toViewer, joined(fromHost), patienceMs);
        QCOMPARE(fromHost[0].size(), 4095);
        std::lock_guard guard(lock);
        const int aToB = int(Direction::aToB), bToA = int(Direction::bToA);
        // Viewer: the empty wake-up, then both frames, all acknowledged.
        QCOMPARE(acknowledged.value({aToB, 1}), true);
        QCOMPARE(acknowledged.value({aToB, 2}), true);
        QCOMPARE(acknowledged.value({aToB, 3}), true);
        // Host: 4095 bytes acknowledged, 4096 not.
        QCOMPARE(acknowledged.value({bToA, 1}), true);
        // A default of true makes a missing record fail as well.
        QCOMPARE(acknowledged.value({bToA, 2}, true), false);
    }

    // The viewer's empty wake-up opens the host's connection and writes nothing to it.
    void wakeUpOpensTheHostConnectionAndWritesNothing()
    {
        BridgedSession session(24, DirectPipe::Times());
        QVERIFY(session.connect());
        QVERIFY(log().contains(
            QStringLiteral("cầu nối: gói đầu tiên tới — mở TCP tới cổng nghe %1").arg(session.server.serverPort())));
        QByteArray received;
        collect(*session.hostSide, received);
        const QByteArray first = frame(Type::hello, 1, 10);
        session.client.write(first);
        // The first bytes received equal the first frame exactly, so the empty wake-up added none.
        QTRY_COMPARE_WITH_TIMEOUT(received, first, patienceMs);
    }

    void listenerServesOneConnectionOnTheLoopbackAddress()
    {
        BridgedSession session(25, DirectPipe::Times());
        QVERIFY(session.connect());
        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, session.listener->port());
        // The listener closed after its first connection, so a second attempt is refused.
        QTRY_COMPARE_WITH_TIMEOUT(second.error(), QAbstractSocket::ConnectionRefusedError, patienceMs);
        // Nothing listens on the other loopback family or on the machine's other addresses.
        QTcpSocket overIPv6;
        overIPv6.connectToHost(QHostAddress::LocalHostIPv6, session.listener->port());
        // Waits for any error, so the attempt has settled before the check that it did not
        // connect.
        QTRY_VERIFY_WITH_TIMEOUT(overIPv6.error() != QAbstractSocket::UnknownSocketError, patienceMs);
        QVERIFY(overIPv6.state() != QAbstractSocket::ConnectedState);
    }

    void closingTheLocalConnectionClosesThePipe()
    {
        DirectPipe::Times times;
        // A short silence limit lets the host pipe close soon after the viewer's side stops.
        times.silenceLimit = 1s;
        BridgedSession session(26, times);
        QVERIFY(session.connect());
        session.client.disconnectFromHost();
        // Closing the client ends the viewer bridge exactly once and closes pipe A.
        QTRY_COMPARE_WITH_TIMEOUT(session.viewerEnded.load(), 1, patienceMs);
        QVERIFY(session.pair.a()->isClosed());
        QVERIFY(log().contains(QStringLiteral("cầu nối: TCP cục bộ đóng — done=true err=không")));
        // The host side then hears nothing: its pipe closes for silence and its connection ends.
        QTRY_VERIFY_WITH_TIMEOUT(session.hostEnded.load() >= 1, patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(session.hostSide->state(), QAbstractSocket::UnconnectedState, patienceMs);
    }

    void hostPipeThatNeverHearsAMessageEndsTheBridge()
    {
        DirectPipe::Times times;
        times.silenceLimit = 300ms;
        BridgedSession session(27, times);
        // Every message from pipe A is dropped, so pipe B never gets one and never opens a
        // connection.
        session.pair.relay().setImpairment(Direction::aToB, lossy(1.0));
        // closeLocalRelay calls ended even without a connection, which is the only end counted
        // here.
        QTRY_COMPARE_WITH_TIMEOUT(session.hostEnded.load(), 1, patienceMs);
        QVERIFY(session.pair.b()->isClosed());
        QVERIFY(!session.server.hasPendingConnections());
    }

    // While the pipe cannot deliver, the viewer's bridge stops passing frames on once the reliable
    // bytes in flight reach their limit (and stops reading, leaving the rest to TCP); then all of
    // it goes on.
    void bridgeStopsReadingWhileAcksAreOutstanding()
    {
        BridgedSession session(28, quickPacing());
        QVERIFY(session.connect());
        QByteArray received;
        collect(*session.hostSide, received);
        // Everything from viewer to host is dropped, so nothing reaches the host to be
        // acknowledged.
        session.pair.relay().setImpairment(Direction::aToB, lossy(1.0));
        QList<QByteArray> frames;
        for (int i = 0; i < 15; ++i)
            frames.append(frame(Type::fileData, i, 100'000));
        const QByteArray stream = joined(frames);
        session.client.write(stream);
        // unacked settles at three of the 100,000-byte frames and stays there for 300 ms, showing
        // the bridge stopped passing frames on.
        QTRY_COMPARE_WITH_TIMEOUT(session.pair.a()->readHealth().unacked, 3, patienceMs);
        QTest::qWait(300);
        QCOMPARE(session.pair.a()->readHealth().unacked, 3);
        // Once the relay is clear, retransmission and the held-back TCP bytes deliver the whole
        // stream.
        session.pair.relay().setImpairment(Direction::aToB, LossyRelay::Impairment());
        QTRY_VERIFY_WITH_TIMEOUT(received.size() >= stream.size(), patienceMs);
        QVERIFY(received == stream);
    }
};

QTEST_GUILESS_MAIN(LoopbackBridgeTest)
#include "loopback_bridge_test.moc"
