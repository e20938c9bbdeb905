/*
 * Tests the probe codec against fixed reply bytes and random corruptions, then with real loopback
 * sockets. A ProbeResponder or a plain socket plays the server while the probe or keepAlive runs
 * on another thread through std::async or std::jthread. Each loopback wait is bounded by
 * `patience` seconds, so a lost datagram fails a test instead of hanging it. The keep-alive cases
 * also read the kernel's socket table to see that nothing is left queued.
 */
#include "protocol/udp/public_address_probe.h"

#include "platform/net/testing/udp_sockets.h"
#include "protocol/udp/probe_responder.h"
#include "protocol/udp/socket_address.h"
#include "protocol/udp/udp_socket.h"
#include "protocol/udp/udp_test_support.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <future>

#include <unistd.h>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

constexpr double patience = 5.0; // seconds a test waits for a loopback datagram at most

const QByteArray nonce = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// A reply to the fixed test nonce: magic, nonce, then the family, address and port bytes given in
// hex.
QByteArray reply(const char* familyAddressPortHex)
{
    return "RYA1" + nonce + QByteArray::fromHex(familyAddressPortHex);
}

} // namespace

class PublicAddressProbeTest : public QObject {
    Q_OBJECT

private slots:
    void requestLayout()
    {
        const QByteArray request = P2P::probeRequest(nonce);
        QCOMPARE(request.size(), 64);
        QCOMPARE(request.first(20), "RYA1" + nonce);
        QCOMPARE(request.sliced(20), QByteArray(44, '\0'));
    }

    void parseProbeReply_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("address"); // empty: nothing
        QTest::newRow("IPv4") << reply("04 cb007109 9c41") << "203.0.113.9:40001";
        // Extra bytes between the address and the port are ignored, since the port is read from
        // the end.
        QTest::newRow("port from the last two bytes") << reply("04 cb007109 0000 aaaa 9c41") << "203.0.113.9:40001";
        QTest::newRow("IPv6 without compression")
            << reply("06 20010db8000000000000000000000001 9c41") << "[2001:db8:0:0:0:0:0:1]:40001";
        // 38 bytes with family 6 fails the 39-byte IPv6 minimum; the 26-byte row below fails the
        // 27-byte minimum for any reply.
        QTest::newRow("IPv6 one byte short") << reply("06 20010db80000000000000000000000 9c41") << "";
        QTest::newRow("26 bytes") << reply("04 cb007109 9c").left(26) << "";
        QTest::newRow("unknown family") << reply("05 cb007109 9c41") << "";
        QTest::newRow("wrong magic") << "RYA2" + reply("04 cb007109 9c41").sliced(4) << "";
        QTest::newRow("another nonce") << "RYA1" + QByteArray(16, 'n') + QByteArray::fromHex("04cb0071099c41") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void parseProbeReply()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, address);
        QCOMPARE(P2P::parseProbeReply(datagram, nonce).value_or(QString()), address);
    }

    void anyBytesParseSafely()
    {
        // A fixed seed keeps the 20000 rounds reproducible; each cuts the 39-byte IPv6 reply to
        // any length from 0 to 39 and overwrites up to two random bytes, and any text that still
        // parses must hold a colon.
        QRandomGenerator random(1140);
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes = reply("06 20010db8000000000000000000000001 9c41");
            bytes.truncate(random.bounded(int(bytes.size()) + 1));
            for (int flips = random.bounded(3); flips > 0 && !bytes.isEmpty(); --flips)
                bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
            if (const auto parsed = P2P::parseProbeReply(bytes, nonce))
                QVERIFY(parsed->contains(u':'));
        }
    }

    void replyNamesTheSender_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("parsed");
        // 27 = 21 + 4 + 2 bytes for an IPv4 reply and 39 = 21 + 16 + 2 for IPv6; the IPv4-mapped
        // sender must come back as a plain IPv4 reply.
        QTest::newRow("IPv4") << QByteArray("203.0.113.9") << 27 << "203.0.113.9:40001";
        QTest::newRow("IPv4 through a dual-stack socket") << QByteArray("::ffff:203.0.113.9") << 27
                                                          << "203.0.113.9:40001";
        QTest::newRow("IPv6") << QByteArray("2001:db8::1") << 39 << "[2001:db8:0:0:0:0:0:1]:40001";
    }

    void replyNamesTheSender()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, size);
        const auto answer = P2P::probeReply(P2P::probeRequest(nonce), test::socketAddress(host.constData(), 40001));
        QVERIFY(answer);
        QCOMPARE(answer->size(), size);
        QTEST(P2P::parseProbeReply(*answer, nonce).value_or(QString()), "parsed");
    }

    void onlyRequestsAreAnswered()
    {
        const auto sender = test::socketAddress("127.0.0.1", 5);
        // One byte short of 64, wrong magic and empty are each refused.
        QVERIFY(!P2P::probeReply(P2P::probeRequest(nonce).left(63), sender));
        QVERIFY(!P2P::probeReply("RYA2" + P2P::probeRequest(nonce).sliced(4), sender));
        QVERIFY(!P2P::probeReply(QByteArray(), sender));
    }

    void probeLearnsTheAddressTheResponderSaw_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("seenHost");
        QTest::newRow("IPv4") << "127.0.0.1" << "127.0.0.1";
        QTest::newRow("IPv6") << "::1" << "[0:0:0:0:0:0:0:1]";
    }

    void probeLearnsTheAddressTheResponderSaw()
    {
        QFETCH(QString, host);
        QFETCH(QString, seenHost);
        if (host.contains(u':') && !test::hasIPv6Loopback())
            QSKIP(test::noIPv6Loopback);
        // The responder takes a system-chosen port; on loopback nothing translates the address, so
        // the text seen is the probe socket's own address and port, and that socket must still be
        // open.
        const auto responder = ProbeResponder::start();
        QVERIFY(responder);
        const auto probe = P2P::probePublicAddress(test::loopbackText(host, responder->port()), patience);
        QVERIFY(probe && probe->socket);
        QCOMPARE(probe->publicAddress, seenHost + u':' + QString::number(probe->socket->port()));
        QVERIFY(!probe->socket->isClosed());
    }

    void strayDatagramsAreSkippedUntilTheAnswer()
    {
        const auto server = UDPSocket::create();
        // The probe runs on another thread while this socket plays the server by hand, feeding
        // datagrams in a chosen order.
        auto probing = std::async(std::launch::async, [port = server->port()] {
            return P2P::probePublicAddress(test::ipv4Loopback(port), patience);
        });
        const auto request = server->receive(patience);
        QVERIFY(request);
        const QByteArray sent = request->bytes;
        QCOMPARE(sent.size(), 64);
        const QByteArray sentNonce = sent.sliced(4, 16);
        QVERIFY(sentNonce != QByteArray(16, '\0'));
        const auto answer = P2P::probeReply(sent, request->sender);
        QVERIFY(answer);
        QByteArray staleNonce = *answer;
        // Flipping the lowest bit of byte 4, the first nonce byte, turns the real answer into one
        // for another nonce.
        staleNonce[4] = char(staleNonce[4] ^ 1);
        // Junk, the stale nonce and a 38-byte IPv6 reply with the right nonce must all be skipped;
        // only the fourth datagram ends the probe, and its result must equal parsing that answer
        // directly.
        server->send("junk", request->sender);
        server->send(staleNonce, request->sender);
        server->send("RYA1" + sentNonce + QByteArray::fromHex("06 20010db80000000000000000000000 9c41"),
                     request->sender);
        server->send(*answer, request->sender);
        QCOMPARE(probing.wait_for(std::chrono::duration<double>(patience)), std::future_status::ready);
        const auto probe = probing.get();
        QVERIFY(probe);
        QCOMPARE(probe->publicAddress, P2P::parseProbeReply(*answer, sentNonce));
    }

    void noAnswerLeavesTheSocketWithoutAnAddress()
    {
        const auto quiet = UDPSocket::create();
        // A 0.05 s limit against a socket that never answers: the probe returns its socket without
        // an address, and the receive below shows the request still went out.
        const auto probe = P2P::probePublicAddress(test::ipv4Loopback(quiet->port()), 0.05);
        QVERIFY(probe && probe->socket);
        QVERIFY(!probe->publicAddress);
        QVERIFY(quiet->receive(patience)); // the request did go out
    }

    void endpointWithoutAPortReturnsTheSocketAtOnce()
    {
        // Without a port the endpoint resolves to no target and the probe returns at once; were it
        // to wait, the 60-second limit would stall the test.
        const auto probe = P2P::probePublicAddress(QStringLiteral("127.0.0.1"), 60);
        QVERIFY(probe && probe->socket);
        QVERIFY(!probe->publicAddress);
    }

    void keepAliveSendsFreshRequestsUntilStopped()
    {
        const auto endpoint = UDPSocket::create();
        const auto socket = UDPSocket::create();
        std::jthread task([&](std::stop_token stop) {
            // A 10 ms interval; three requests must arrive from this socket's own port, each with
            // a different nonce.
            P2P::keepAlive(test::ipv4Loopback(endpoint->port()), socket, stop, {10ms});
        });
        QSet<QByteArray> nonces;
        for (int i = 0; i < 3; ++i) {
            const auto request = endpoint->receive(patience);
            QVERIFY(request);
            QCOMPARE(request->bytes.size(), 64);
            QVERIFY(request->bytes.startsWith("RYA1"));
            QCOMPARE(P2P::addressText(request->sender), test::ipv4Loopback(socket->port()));
            nonces.insert(request->bytes.sliced(4, 16));
        }
        QCOMPARE(nonces.size(), 3);
    }

    void stoppingCutsTheWaitShort()
    {
        const auto endpoint = UDPSocket::create();
        std::stop_source stop;
        auto task = std::async(std::launch::async, [&] {
            // The default 20-second interval means no request is due yet; the stop must end the
            // wait within `patience`, and the endpoint must then see nothing.
            P2P::keepAlive(test::ipv4Loopback(endpoint->port()), UDPSocket::create(), stop.get_token());
        });
        std::this_thread::sleep_for(20ms); // let the task start waiting
        stop.request_stop();
        QCOMPARE(task.wait_for(std::chrono::duration<double>(patience)), std::future_status::ready);
        QVERIFY(!endpoint->receive(0.05));
    }

    // The socket waits for a call with the keep-alive as its reader: the replies and strays are
    // read, so nothing waits in it; without an endpoint it only reads. A stop ends it at once.
    void keepAliveReadsWhatComes_data()
    {
        QTest::addColumn<bool>("withEndpoint");
        QTest::newRow("with an endpoint") << true;
        QTest::newRow("without one") << false;
    }

    void keepAliveReadsWhatComes()
    {
        QFETCH(bool, withEndpoint);
        const auto responder = ProbeResponder::start(0, [](QByteArrayView request, const sockaddr_storage& sender) {
            return P2P::probeReply(request, sender);
        });
        QVERIFY(responder);
        // "no port" resolves to no target, so that row only reads.
        const QString endpoint = withEndpoint ? test::ipv4Loopback(responder->port()) : QStringLiteral("no port");
        const auto socket = UDPSocket::create();
        std::stop_source stop;
        auto task = std::async(std::launch::async, [&] { P2P::keepAlive(endpoint, socket, stop.get_token(), {100ms}); });
        // Requests the stop if a check below returns early; otherwise the std::async future's
        // destructor would wait on a keepAlive that never ends.
        const auto ending = qScopeGuard([&] { stop.request_stop(); });
        const auto stray = UDPSocket::create();
        // Fifty 100-byte strays land on the socket besides the responder's replies.
        for (int i = 0; i < 50; ++i)
            stray->send(QByteArray(100, 'x'), test::socketAddress("127.0.0.1", socket->port()));
        const auto seen = [&] {
            // Looks this socket up in the kernel's list of the process's UDP sockets, with a
            // default entry when it is absent.
            for (const auto& kernel : test::udpSocketsOf(::getpid())) {
                if (kernel.port == socket->port())
                    return kernel;
            }
            return test::UdpSocketSeen{};
        };
        // Past several rounds of requests and replies.
        std::this_thread::sleep_for(300ms);
        QCOMPARE(seen().port, socket->port());
        // Retried until the receive queue is empty, and no datagram may have been dropped for a
        // full queue.
        QTRY_COMPARE_WITH_TIMEOUT(seen().waiting, qint64(0), int(patience * 1000));
        QCOMPARE(seen().dropped, qint64(0));
        stop.request_stop();
        QCOMPARE(task.wait_for(std::chrono::duration<double>(patience)), std::future_status::ready);
    }
};

QTEST_GUILESS_MAIN(PublicAddressProbeTest)
#include "public_address_probe_test.moc"
