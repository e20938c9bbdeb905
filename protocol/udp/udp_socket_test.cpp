/*
 * Exercises UDPSocket over the loopback interface through Qt Test slots. Sockets are made with
 * create, datagrams pass between pairs of them, and results are compared as text through
 * P2P::addressText or as raw bytes. The pure helpers destinationFor and waitLimit are driven by
 * data tables. Close and stop handling run a reader on another thread through std::async while the
 * main thread closes or stops it. A final slot raises the descriptor limit to hold many sockets
 * open at once.
 */
#include "protocol/udp/udp_socket.h"

#include "protocol/udp/udp_test_support.h"
#include "protocol/udp/socket_address.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <set>
#include <stop_token>
#include <thread>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

// An upper bound only: a receive that succeeds returns as soon as the datagram is queued, so a
// large value costs time only when a check is about to fail.
constexpr double patience = 5.0; // seconds a test waits for a loopback datagram at most

// Allows this many descriptors if the hard limit lets us; returns what is allowed.
rlim_t raiseDescriptorLimit(rlim_t wanted)
{
    // Only the soft limit is raised, and never past the hard limit, so no extra privilege is
    // needed.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        // Reading the limit again makes the return value what the process really got, also when
        // setrlimit refused the raise.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}

} // namespace

class UDPSocketTest : public QObject {
    Q_OBJECT

private slots:
    // A port-0 create must read back the port the system chose, which is never 0, and a new socket
    // starts open.
    void boundToASystemChosenPort()
    {
        const auto socket = UDPSocket::create();
        QVERIFY(socket);
        QVERIFY(socket->port() != 0);
        QVERIFY(!socket->isClosed());
    }

    void boundToAGivenPortThatStaysTaken()
    {
        quint16 port = 0;
        {
            // The chooser's socket closes when it leaves this scope, so its port is free again and
            // known to have been usable.
            const auto chooser = UDPSocket::create();
            QVERIFY(chooser);
            port = chooser->port();
        }
        const auto socket = UDPSocket::create(port);
        QVERIFY(socket);
        QCOMPARE(socket->port(), port);
        // A second bind to the same port fails because neither SO_REUSEADDR nor SO_REUSEPORT is
        // set, so create returns null.
        QVERIFY(!UDPSocket::create(port));
    }

    // Row one passes an AF_INET address, which send turns into its IPv4-mapped form on a
    // dual-stack socket; row two uses a native IPv6 address.
    void sendAndReceive_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4 through the dual-stack socket") << QStringLiteral("127.0.0.1");
        QTest::newRow("plain IPv6") << QStringLiteral("::1");
    }

    void sendAndReceive()
    {
        QFETCH(QString, host);
        // Only the IPv6 row depends on ::1 being bindable; the IPv4 row runs on every machine.
        if (host.contains(u':') && !test::hasIPv6Loopback())
            QSKIP(test::noIPv6Loopback);
        const auto a = UDPSocket::create();
        const auto b = UDPSocket::create();
        QVERIFY(a && b);
        QVERIFY(a->send("hello", test::loopbackAddress(host, b->port())));
        const auto datagram = b->receive(patience);
        QVERIFY(datagram);
        QCOMPARE(datagram->bytes, QByteArray("hello"));
        QCOMPARE(P2P::addressText(datagram->sender), test::loopbackText(host, a->port()));
    }

    // A machine with several addresses answers from the one it was asked at: a translating
    // router in front of the asker lets nothing else back in. 127.0.0.2 is on the loopback too.
    void answerLeavesFromTheAddressAsked()
    {
        const auto asked = UDPSocket::create();
        const auto asker = UDPSocket::create();
        QVERIFY(asked && asker);
        QVERIFY(asker->send("ask", test::socketAddress("127.0.0.2", asked->port())));
        const auto request = asked->receive(patience);
        QVERIFY(request && request->receiver);
        QCOMPARE(P2P::addressText(*request->receiver), QStringLiteral("127.0.0.2:0"));
        QVERIFY(asked->send("answer", request->sender, {request->receiver, 0}));
        const auto answer = asker->receive(patience);
        QVERIFY(answer);
        QCOMPARE(P2P::addressText(answer->sender), QStringLiteral("127.0.0.2:%1").arg(asked->port()));
        // Left to the system, it comes from the address of the way back.
        QVERIFY(asked->send("answer", request->sender));
        QCOMPARE(P2P::addressText(asker->receive(patience)->sender), test::ipv4Loopback(asked->port()));
    }

    void nonPositiveTimeoutReturnsAtOnceEvenWithADatagramWaiting()
    {
        const auto a = UDPSocket::create();
        const auto b = UDPSocket::create();
        QVERIFY(a->send("x", test::socketAddress("127.0.0.1", b->port())));
        // The values 0, -1 and NaN all fail the timeoutSeconds > 0 check before any wait, because
        // NaN compares false; the datagram stays queued for the next receive.
        QVERIFY(!b->receive(0));
        QVERIFY(!b->receive(-1));
        QVERIFY(!b->receive(std::nan("")));
        const auto datagram = b->receive(patience);
        QVERIFY(datagram);
        QCOMPARE(datagram->bytes, QByteArray("x"));
    }

    void emptyDatagramYieldsNothingAndLongOneIsCut()
    {
        const auto a = UDPSocket::create();
        const auto b = UDPSocket::create();
        const auto to = test::socketAddress("127.0.0.1", b->port());
        // Order matters: the empty datagram is read first and yields nothing (count 0) while being
        // consumed, so the second receive gets the 2000-byte one, cut to maxDatagram, 1500 bytes.
        QVERIFY(a->send("", to));
        QVERIFY(a->send(QByteArray(2000, 'z'), to));
        QVERIFY(!b->receive(patience));
        const auto datagram = b->receive(patience);
        QVERIFY(datagram);
        QCOMPARE(datagram->bytes, QByteArray(1500, 'z'));
    }

    void quietSocketTimesOut()
    {
        const auto socket = UDPSocket::create();
        // waitLimit turns 0.05 s into 0 whole seconds and 50,000 µs; ppoll then times out with no
        // datagram.
        QVERIFY(!socket->receive(0.05));
    }

    void destinationFor_data()
    {
        QTest::addColumn<bool>("dualStack");
        QTest::addColumn<QByteArray>("destination");
        // Each address column holds a whole sockaddr_storage as raw bytes, so unused and padding
        // bytes are compared too.
        QTest::addColumn<QByteArray>("expected"); // empty: refused

        const auto bytes = [](const sockaddr_storage& a) {
            return QByteArray(reinterpret_cast<const char*>(&a), sizeof a);
        };
        // Nothing is sent to these addresses; they are only translated.
        const QByteArray docV4 = bytes(test::socketAddress("192.0.2.1", 4000));
        const QByteArray docV6 = bytes(test::socketAddress("2001:db8::1", 5));
        QTest::newRow("IPv4 on dual-stack becomes ::ffff:192.0.2.1")
            << true << docV4 << bytes(test::socketAddress("::ffff:192.0.2.1", 4000));
        QTest::newRow("IPv6 on dual-stack unchanged") << true << docV6 << docV6;
        QTest::newRow("IPv4 on IPv4-only unchanged") << false << docV4 << docV4;
        QTest::newRow("IPv6 on IPv4-only refused") << false << docV6 << QByteArray();
    }

    void destinationFor()
    {
        QFETCH(bool, dualStack);
        QFETCH(QByteArray, destination);
        QFETCH(QByteArray, expected);
        sockaddr_storage address{};
        std::memcpy(&address, destination.constData(), sizeof address);
        const auto target = UDPSocket::destinationFor(address, dualStack);
        QCOMPARE(target.has_value(), !expected.isEmpty());
        if (target) {
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(&*target), sizeof *target), expected);
            // 28 and 16 are the sizes of sockaddr_in6 and sockaddr_in, the lengths that sendmsg is
            // given.
            QCOMPARE(P2P::addressLength(*target), socklen_t(target->ss_family == AF_INET6 ? 28 : 16));
        }
    }

    void waitLimit_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("wholeSeconds");
        QTest::addColumn<qint64>("nanoseconds");
        // 1.25 floors to 1, and (0.25 × 1,000,000) gives 250,000 µs, stored as 250,000,000 ns.
        QTest::newRow("1.25 s") << 1.25 << qint64(1) << qint64(250'000'000);
        QTest::newRow("half a second") << 0.5 << qint64(0) << qint64(500'000'000);
        QTest::newRow("whole seconds") << 3.0 << qint64(3) << qint64(0);
        // 0.0000009 × 1,000,000 = 0.9 µs, which the long conversion truncates to 0, so a remainder
        // below a microsecond is dropped.
        QTest::newRow("below a microsecond truncates") << 0.0000009 << qint64(0) << qint64(0);
    }

    void waitLimit()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, wholeSeconds);
        QFETCH(qint64, nanoseconds);
        const timespec limit = UDPSocket::waitLimit(seconds);
        QCOMPARE(qint64(limit.tv_sec), wholeSeconds);
        QCOMPARE(qint64(limit.tv_nsec), nanoseconds);
    }

    void closeWakesAWaitingReader()
    {
        const auto socket = UDPSocket::create();
        // The lambda holds its own shared_ptr copy, so the socket outlives this slot while the
        // reader runs.
        auto reader = std::async(std::launch::async, [socket] { return socket->receive(60); });
        // If close wins this race, the receive still returns nothing, then from the closed_ check,
        // so the assertions hold either way.
        std::this_thread::sleep_for(20ms); // give the reader time to start waiting
        socket->close();
        // Being ready well before 60 s shows that the eventfd write woke ppoll, rather than the
        // time limit running out.
        QCOMPARE(reader.wait_for(std::chrono::duration<double>(patience)), std::future_status::ready);
        QVERIFY(!reader.get());
    }

    // A reader that must give the socket up (the keep-alive, when a punch begins) is stopped at
    // once, not at its time limit; one that is not stopped still reads.
    void aStopWakesAWaitingReader()
    {
        const auto socket = UDPSocket::create();
        std::stop_source stop;
        // Capturing by reference works because reader.get() below ends the thread before socket
        // and stop leave scope.
        auto reader = std::async(std::launch::async, [&] { return socket->receive(60, stop.get_token()); });
        std::this_thread::sleep_for(20ms); // give the reader time to start waiting
        // The stop callback writes the per-call eventfd, which ppoll watches as its third
        // descriptor.
        stop.request_stop();
        QCOMPARE(reader.wait_for(std::chrono::duration<double>(patience)), std::future_status::ready);
        QVERIFY(!reader.get());
        // A stop already requested returns before any wait or eventfd is made, and it leaves the
        // socket open for other readers.
        QVERIFY(!socket->receive(60, stop.get_token()));
        QVERIFY(!socket->isClosed());

        const auto sender = UDPSocket::create();
        QVERIFY(sender->send("x", test::socketAddress("127.0.0.1", socket->port())));
        // This source is never asked to stop, so the receive behaves like the plain overload and
        // delivers the queued datagram.
        const std::stop_source going;
        const auto datagram = socket->receive(patience, going.get_token());
        QVERIFY(datagram);
        QCOMPARE(datagram->bytes, "x");
    }

    void closedSocketRefusesEverythingAndClosesOnce()
    {
        const auto a = UDPSocket::create();
        const auto b = UDPSocket::create();
        b->close();
        // The second close sees closed_ and returns at once, without writing the wake descriptor
        // again.
        b->close();
        QVERIFY(b->isClosed());
        QVERIFY(!b->send("x", test::socketAddress("127.0.0.1", a->port())));
        // Both calls fail on the closed_ check under the lock, before touching the descriptors.
        QVERIFY(!b->receive(1));
    }

    // One process holds the host's and the viewer's probe sockets at once: each must have a port
    // of its own, or datagrams meant for one would reach the other.
    void manySocketsNeverShareAPort()
    {
        // Each socket holds two descriptors, the socket and its wake eventfd, and 64 are kept back
        // for the rest of the process. With 4096 allowed, (4096 − 64) / 2 = 2016, capped to 1500;
        // with 1024 allowed, the count is 480.
        const rlim_t allowed = raiseDescriptorLimit(4096);
        const std::size_t count = std::min<std::size_t>(1500, (allowed - 64) / 2);
        std::vector<std::shared_ptr<UDPSocket>> sockets;
        std::set<quint16> ports;
        for (std::size_t i = 0; i < count; ++i) {
            sockets.push_back(UDPSocket::create());
            QVERIFY(sockets.back());
            ports.insert(sockets.back()->port());
        }
        // The set drops duplicates, so its size equals count only when every socket got a port of
        // its own.
        QCOMPARE(ports.size(), count);
    }
};

// Runs the slots with a QCoreApplication only, since nothing here draws. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(UDPSocketTest)
#include "udp_socket_test.moc"
