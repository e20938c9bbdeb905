#include "platform/net/session_connection.h"

#include "base/serial_queue.h"
#include "platform/net/testing/connection_pair.h"

#include <QSemaphore>
#include <QTcpServer>
#include <QTest>

#include <atomic>
#include <optional>

using namespace ryn;
using net::SessionConnection;
using Kind = SessionConnection::Kind;
using State = SessionConnection::State;

Q_DECLARE_METATYPE(SessionConnection::Kind)

namespace {

constexpr int patienceMs = 20000;

// Everything one end of a connection heard, filled on its home thread.
struct Listener {
    QMutex lock;
    QByteArray bytes;
    QList<QByteArray> reads;
    bool closed = false;
    QList<State> states;

    QByteArray all()
    {
        QMutexLocker hold(&lock);
        return bytes;
    }
    bool isClosed()
    {
        QMutexLocker hold(&lock);
        return closed;
    }
    bool heard(State state)
    {
        QMutexLocker hold(&lock);
        return states.contains(state);
    }
};

void watch(const SessionConnection::Ptr& connection, Listener& listener)
{
    connection->setStateHandler([&listener](State state, const QString&) {
        QMutexLocker hold(&listener.lock);
        listener.states.append(state);
    });
    connection->start();
}

// Reads until the connection reports its end.
void readAll(const SessionConnection::Ptr& connection, Listener& listener, qint64 maxBytes)
{
    std::weak_ptr<SessionConnection> weak = connection;
    connection->receive(maxBytes, [weak, &listener, maxBytes](const SessionConnection::Received& received) {
        {
            QMutexLocker hold(&listener.lock);
            listener.bytes += received.bytes;
            if (!received.bytes.isEmpty())
                listener.reads.append(received.bytes);
            listener.closed = received.closed;
        }
        if (const auto alive = weak.lock(); alive && !received.closed)
            readAll(alive, listener, maxBytes);
    });
}

// A connection pair, both ends started and heard.
struct Watched {
    test::ConnectionPair pair;
    Listener near;
    Listener far;

    explicit Watched(Kind kind, QThread* nearHome = nullptr) : pair(test::connectionPair(kind, nearHome))
    {
        if (!pair.isValid())
            return;
        watch(pair.near, near);
        watch(pair.far, far);
    }
};

QByteArray numbered(int number, qsizetype size)
{
    QByteArray message = QByteArray::number(number).append(':');
    message.append(QByteArray(std::max<qsizetype>(size - message.size(), 1), char('a' + number % 26)));
    return message;
}

void addKinds()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("tcp") << Kind::tcp;
    QTest::newRow("webSocket") << Kind::webSocket;
}

} // namespace

class SessionConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data() { addKinds(); }
    void roundTrip()
    {
        QFETCH(Kind, kind);
        Watched ends(kind);
        auto& [pair, near, far] = ends;
        QVERIFY(pair.isValid());
        QCOMPARE(pair.near->kind(), kind);
        readAll(pair.far, far, 7);
        readAll(pair.near, near, 7);
        QTRY_VERIFY(near.heard(State::ready));
        QTRY_VERIFY(far.heard(State::ready));

        // Both ways: a TCP pair's ends read differently (see ConnectionPair).
        QByteArray expected;
        int delivered = 0;
        for (int i = 0; i < 20; ++i) {
            const QByteArray message = numbered(i, 10 + i * 100);
            expected += message;
            pair.near->send(message, [&delivered](bool ok) { delivered += ok ? 1 : 1000; });
            pair.far->send(message, [&delivered](bool ok) { delivered += ok ? 1 : 1000; });
        }
        QTRY_COMPARE_WITH_TIMEOUT(far.all(), expected, patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(near.all(), expected, patienceMs);
        QTRY_COMPARE(delivered, 40);
        for (const Listener* end : {&near, &far}) {
            if (kind == Kind::tcp) {
                for (const QByteArray& read : end->reads)
                    QVERIFY(read.size() <= 7);
            } else {
                QCOMPARE(end->reads.size(), 20);
                QCOMPARE(end->reads.at(3), numbered(3, 310));
            }
        }
    }

    // A lent buffer comes back with what it held and the read's bytes after it, in the same
    // storage; the read completes from the event loop, never inside the call that asked for it.
    void readsAppendToALentBuffer_data() { addKinds(); }
    void readsAppendToALentBuffer()
    {
        QFETCH(Kind, kind);
        Watched ends(kind);
        auto& [pair, near, far] = ends;
        QVERIFY(pair.isValid());
        QTRY_VERIFY(near.heard(State::ready));
        QTRY_VERIFY(far.heard(State::ready));
        bool sent = false;
        pair.far->send("tail", [&sent](bool ok) { sent = ok; });
        QTRY_VERIFY(sent);

        QByteArray lent("head");
        lent.reserve(1 << 16);
        const char* storage = lent.constData();
        std::optional<SessionConnection::Received> received;
        bool returned = false;
        bool early = false;
        pair.near->receive(1 << 16, std::move(lent), [&](SessionConnection::Received read) {
            early = !returned;
            received = std::move(read);
        });
        returned = true;
        QTRY_VERIFY(received);
        QVERIFY(!early);
        QCOMPARE(received->bytes, QByteArray("headtail"));
        QCOMPARE(received->count, 4);
        QVERIFY(!received->closed);
        QCOMPARE(received->bytes.constData(), storage);
    }

    // Sends from another thread leave in order, and every callback runs on the home thread.
    void sendsFromAnotherThread_data() { addKinds(); }
    void sendsFromAnotherThread()
    {
        QFETCH(Kind, kind);
        SerialQueue home(QStringLiteral("test.home"));
        SerialQueue sender(QStringLiteral("test.sender"));
        const test::ConnectionPair pair = test::connectionPair(kind, home.thread());
        QVERIFY(pair.isValid());
        Listener near, far;
        std::atomic<bool> offHome = false;
        pair.near->setStateHandler([&](State state, const QString&) {
            offHome = offHome || !home.isCurrent();
            QMutexLocker hold(&near.lock);
            near.states.append(state);
        });
        pair.near->start();
        watch(pair.far, far);
        readAll(pair.far, far, 1 << 20);
        QTRY_VERIFY(near.heard(State::ready));

        QByteArray expected;
        for (int i = 0; i < 300; ++i)
            expected += numbered(i, 1 + (i * 997) % 5000);
        std::atomic<int> delivered = 0;
        sender.async([&] {
            for (int i = 0; i < 300; ++i)
                pair.near->send(numbered(i, 1 + (i * 997) % 5000), [&](bool ok) {
                    offHome = offHome || !home.isCurrent();
                    delivered += ok ? 1 : 1000;
                });
        });
        QTRY_COMPARE_WITH_TIMEOUT(far.all(), expected, patienceMs);
        QTRY_COMPARE(delivered.load(), 300);
        QVERIFY(!offHome);
        if (kind == Kind::webSocket)
            QCOMPARE(far.reads.size(), 300);
    }

    // A peer whose thread stands still reads nothing: the kernel's buffers fill and completions
    // stop, until it reads again. The sends the kernel took at once and those that waited for it
    // arrive in the order they were made.
    void stalledPeerHoldsCompletions_data() { addKinds(); }
    void stalledPeerHoldsCompletions()
    {
        QFETCH(Kind, kind);
        SerialQueue stalledHome(QStringLiteral("test.stalled"));
        Watched ends(kind, stalledHome.thread());
        QVERIFY(ends.pair.isValid());
        const SessionConnection::Ptr& stalled = ends.pair.near;
        const SessionConnection::Ptr& sender = ends.pair.far;
        Listener& heard = ends.near;
        Listener& sent = ends.far;
        readAll(stalled, heard, 1 << 20);
        QTRY_VERIFY(sent.heard(State::ready));

        QSemaphore standing, release;
        stalledHome.async([&] {
            standing.release();
            release.tryAcquire(1, patienceMs);
        });
        QVERIFY(standing.tryAcquire(1, patienceMs));

        constexpr int count = 128;
        constexpr qsizetype chunkSize = 256 * 1024;
        QByteArray expected;
        int delivered = 0;
        for (int i = 0; i < count; ++i) {
            expected += numbered(i, chunkSize);
            sender->send(numbered(i, chunkSize), [&delivered](bool ok) { delivered += ok ? 1 : 1000; });
        }
        // Bounded: once nothing has moved for 0.3 s the buffers are full.
        for (int last = -1, round = 0; last != delivered && round < 40; ++round) {
            last = delivered;
            QTest::qWait(300);
        }
        QVERIFY2(delivered < count, qPrintable(QString::number(delivered)));

        release.release();
        // The peer empties the kernel's buffers while this thread, the sender's home, runs no
        // events, so the rest still waits in the connection: a send made now waits behind it.
        for (qsizetype last = -1, round = 0; last != heard.all().size() && round < 40; ++round) {
            last = heard.all().size();
            QThread::msleep(100);
        }
        QVERIFY(heard.all().size() < expected.size());
        sender->send("last");
        expected += "last";
        QTRY_COMPARE_WITH_TIMEOUT(delivered, count, patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(heard.all().size(), expected.size(), patienceMs);
        QVERIFY(heard.all() == expected);
    }

    // A stream's send that the kernel takes at once is done when `sendNow` returns: its completion
    // is never called. A WebSocket's sends always wait for the home thread.
    void sendNowReportsWhatTheKernelTook_data() { addKinds(); }
    void sendNowReportsWhatTheKernelTook()
    {
        QFETCH(Kind, kind);
        Watched ends(kind);
        auto& [pair, near, far] = ends;
        QVERIFY(pair.isValid());
        readAll(pair.far, far, 1 << 16);
        QTRY_VERIFY(near.heard(State::ready));
        QList<bool> completions;
        const bool inKernel = pair.near->sendNow("first", [&completions](bool ok) { completions.append(ok); });
        QCOMPARE(inKernel, kind == Kind::tcp);
        pair.near->send("second", [&completions](bool ok) { completions.append(ok); });
        QTRY_COMPARE(far.all(), QByteArray("firstsecond"));
        // Completions run in the order of the sends, so the first one's would have come by now.
        QTRY_COMPARE(completions.size(), inKernel ? 1 : 2);
        QVERIFY(!completions.contains(false));
    }

    // What the peer's TCP acknowledged counts every byte once, whether the kernel took it at once
    // or after it waited in the connection; a WebSocket does not tell, nor does an ended stream.
    void acknowledgedBytesCountEachByteOnce_data() { addKinds(); }
    void acknowledgedBytesCountEachByteOnce()
    {
        QFETCH(Kind, kind);
        Watched ends(kind);
        auto& [pair, near, far] = ends;
        QVERIFY(pair.isValid());
        readAll(pair.far, far, 1 << 20);
        QTRY_VERIFY(near.heard(State::ready));
        const QByteArray large = numbered(1, 8 << 20);
        pair.near->sendNow("first", {});
        pair.near->send(large);
        pair.near->sendNow("last", {});
        const qsizetype total = large.size() + 9;
        QTRY_COMPARE_WITH_TIMEOUT(far.all().size(), total, patienceMs);
        if (kind == Kind::webSocket) {
            QCOMPARE(pair.near->acknowledgedBytes(), std::nullopt);
            return;
        }
        QTRY_COMPARE(pair.near->acknowledgedBytes(), std::optional<qint64>(total));
        pair.near->cancel();
        QTRY_VERIFY(near.heard(State::cancelled));
        QCOMPARE(pair.near->acknowledgedBytes(), std::nullopt);
    }

    // The peer's last bytes are read, then the end; the connection has failed.
    void peerCloseEndsReads_data() { addKinds(); }
    void peerCloseEndsReads()
    {
        QFETCH(Kind, kind);
        Watched ends(kind);
        auto& [pair, near, far] = ends;
        QVERIFY(pair.isValid());
        QTRY_VERIFY(far.heard(State::ready));
        pair.far->send("last words");
        pair.far->cancel();
        QCOMPARE(pair.far->state(), State::cancelled);

        readAll(pair.near, near, 1 << 16);
        QTRY_VERIFY(near.isClosed());
        QCOMPARE(near.all(), QByteArray("last words"));
        QTRY_VERIFY(near.heard(State::failed));
        QCOMPARE(pair.near->state(), State::failed);
        QTRY_VERIFY(far.heard(State::cancelled));
        QVERIFY(!far.heard(State::failed));
    }

    // A peer that is gone (its process killed) may first be heard of by a send: the kernel's
    // reset on a write ends the connection as an end read would, however busy its home thread was
    // when the end came.
    void aSendThatFindsThePeerGoneEndsIt_data() { addKinds(); }
    void aSendThatFindsThePeerGoneEndsIt()
    {
        QFETCH(Kind, kind);
        SerialQueue home(QStringLiteral("test.home"));
        const test::ConnectionPair pair = test::connectionPair(kind, home.thread());
        QVERIFY(pair.isValid());
        Listener near, far;
        watch(pair.near, near);
        watch(pair.far, far);
        QTRY_VERIFY(near.heard(State::ready) && far.heard(State::ready));
        readAll(pair.near, near, 1 << 16);

        // The home thread sends while the end waits unseen on its socket, and hands what the
        // kernel refused to the socket before it looks at the socket's news.
        QSemaphore gone;
        home.async([&] {
            gone.acquire();
            for (int i = 0; i < 20; ++i)
                pair.near->send(numbered(i, 1000));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        });
        pair.far->cancel();
        QTRY_VERIFY(far.heard(State::cancelled));
        QTest::qWait(200);
        gone.release();

        QTRY_VERIFY_WITH_TIMEOUT(near.heard(State::failed), patienceMs);
        QTRY_VERIFY(near.isClosed());
    }

    void cancelEndsReadsAndLaterSends_data() { addKinds(); }
    void cancelEndsReadsAndLaterSends()
    {
        QFETCH(Kind, kind);
        Watched ends(kind);
        auto& [pair, near, far] = ends;
        QVERIFY(pair.isValid());
        readAll(pair.near, near, 1 << 16);
        QTRY_VERIFY(near.heard(State::ready));
        pair.near->cancel();
        pair.near->cancel();
        std::optional<bool> late;
        pair.near->send("too late", [&late](bool ok) { late = ok; });
        QTRY_VERIFY(near.isClosed());
        QTRY_VERIFY(late.has_value());
        QVERIFY(!*late);
        QCOMPARE(near.states.count(State::cancelled), 1);
        QTRY_VERIFY(far.heard(State::failed));

        // A handler set afterwards hears of the end.
        std::optional<State> heard;
        pair.near->setStateHandler([&heard](State state, const QString&) { heard = state; });
        QTRY_COMPARE(heard, std::optional<State>(State::cancelled));
    }

    void webSocketMessageAboveTheLimitEndsIt()
    {
        Watched ends(Kind::webSocket);
        auto& [pair, near, far] = ends;
        QVERIFY(pair.isValid());
        pair.far->setMaxMessageSize(4096);
        readAll(pair.far, far, 1 << 16);
        QTRY_VERIFY(near.heard(State::ready));
        pair.near->send(QByteArray(4096, 'a'));
        QTRY_COMPARE(far.all().size(), 4096);
        pair.near->send(QByteArray(4097, 'b'));
        QTRY_VERIFY(far.isClosed());
        QCOMPARE(far.all().size(), 4096);
        QTRY_VERIFY(far.heard(State::failed));
    }

    // Messages handed over with the socket come first, then those it read before the start.
    void adoptedWebSocketKeepsEveryMessage()
    {
        QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        auto* socket = new QWebSocket;
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
        QTRY_VERIFY(server.hasPendingConnections() && socket->state() == QAbstractSocket::ConnectedState);
        const std::unique_ptr<QWebSocket> accepted(server.nextPendingConnection());
        int seen = 0;
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [&seen] { ++seen; });
        const auto adopted = SessionConnection::adopt(socket, nullptr, {"one", "two"});
        accepted->sendBinaryMessage("three");
        QTRY_COMPARE(seen, 1);
        Listener listener;
        watch(adopted, listener);
        readAll(adopted, listener, 1 << 16);
        accepted->sendBinaryMessage("four");
        QTRY_COMPARE(listener.all(), QByteArray("onetwothreefour"));
        QCOMPARE(listener.reads.size(), 4);
    }

    void connectsAndSendsWhatWaited()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::Any, 0)); // dual stack
        const auto connection = SessionConnection::connectTo(QStringLiteral("127.0.0.1"), server.serverPort());
        QCOMPARE(connection->state(), State::preparing);
        connection->send("early");
        Listener near;
        watch(connection, near);
        QTRY_VERIFY(server.hasPendingConnections());
        const auto accepted = SessionConnection::adopt(server.nextPendingConnection());
        // An IPv4 peer of a dual-stack listener is IPv4.
        QCOMPARE(accepted->peerAddress().toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(accepted->peerAddress().protocol(), QAbstractSocket::IPv4Protocol);
        Listener far;
        watch(accepted, far);
        readAll(accepted, far, 100);
        QTRY_COMPARE(far.all(), QByteArray("early"));
        QVERIFY(near.heard(State::ready));
        QCOMPARE(connection->peerPort(), server.serverPort());
    }

    // A task queued elsewhere may hold the last reference after the connection's home thread
    // itself was deleted, as when a server's queue is gone before its send queue drains.
    void lastReferenceAfterItsHomeThreadIsGone()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        SessionConnection::Ptr connection;
        {
            SerialQueue home(QStringLiteral("test.home"));
            connection = SessionConnection::connectTo(QStringLiteral("127.0.0.1"), server.serverPort(), home.thread());
        }
        QVERIFY(!connection->thread());
        connection.reset();
    }

    void connectionRefusedFails()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        const auto connection = SessionConnection::connectTo(QStringLiteral("127.0.0.1"), port);
        std::optional<bool> sent;
        connection->send("never", [&sent](bool ok) { sent = ok; });
        Listener listener;
        watch(connection, listener);
        QTRY_VERIFY(listener.heard(State::failed));
        QTRY_COMPARE(sent, std::optional<bool>(false));
        QVERIFY(!listener.heard(State::ready));
    }
};

QTEST_GUILESS_MAIN(SessionConnectionTest)
#include "session_connection_test.moc"
