/*
 * Tests the punch: token derivation, datagram classification, port prediction, and live punches
 * between loopback sockets, each run on its own thread through std::async. The live tests check
 * the address each side reports, how many answers are sent, that budgets, start waits and windows
 * end the punch, that closing the socket or a stop callback ends it, and that sockets stay open
 * afterwards. Callbacks count their calls in atomics to show exactly when the punch asks whether
 * to stop. Every wait is bounded by `patience`.
 */
#include "protocol/udp/hole_punch.h"

#include "protocol/udp/socket_address.h"
#include "protocol/udp/udp_socket.h"
#include "protocol/udp/udp_test_support.h"

#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <future>

using namespace ryn;
using P2P::PunchKind;
using P2P::WallClock;

// Lets QTest carry optional PunchKind values in a data column, so "no kind" can be a row's
// expectation.
Q_DECLARE_METATYPE(std::optional<PunchKind>)

namespace {

// Also passed as the first-phase budget in several tests, so that phase outlasts the loopback
// exchange.
constexpr double patience = 5.0; // seconds a test waits for a loopback datagram at most

// The expected token; the first test checks that punchToken of a session string gives exactly
// these bytes.
const QByteArray token = QByteArray::fromHex("d88ebc3a854bdb8971a6f2e4d0b69123");

// The socket is captured by shared_ptr copy, so it stays alive for the punch thread; the start is
// now and default times apply.
std::future<std::optional<QString>> punchLoopAsync(const std::shared_ptr<UDPSocket>& socket, const QString& candidate,
                                                   double budgetSeconds)
{
    return std::async(std::launch::async, [=] {
        return P2P::punchLoop(*socket, {candidate}, token, WallClock::now(), budgetSeconds);
    });
}

// Waits at most `patience`; false means the punch hung. It leaves the result in the future for
// get().
bool finishes(const std::future<std::optional<QString>>& punch)
{
    return punch.wait_for(std::chrono::duration<double>(patience)) == std::future_status::ready;
}

} // namespace

class HolePunchTest : public QObject {
    Q_OBJECT

private slots:
    void tokenIsTheFrontOfTheSessionHash()
    {
        // Known values pin the derivation down, including a non-ASCII session, and a different
        // session must give a different token.
        QCOMPARE(P2P::punchToken(QStringLiteral("sess-42")), token);
        QCOMPARE(P2P::punchToken(QStringLiteral("phiên")), QByteArray::fromHex("47528e52e0f6909c56fefd70ec6ac3df"));
        QVERIFY(P2P::punchToken(QStringLiteral("sess-43")) != token);
    }

    void punchKind_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QByteArray>("expectedToken");
        QTest::addColumn<std::optional<PunchKind>>("kind");
        const std::optional<PunchKind> none;
        QTest::newRow("probe") << "RYP1" + token << token << std::optional(PunchKind::probe);
        QTest::newRow("answer") << "RYP2" + token << token << std::optional(PunchKind::answer);
        // Bytes after the token do not matter.
        QTest::newRow("longer is accepted") << "RYP1" + token + "xxxx" << token << std::optional(PunchKind::probe);
        // 4 + 15 bytes is one short of the 20 needed.
        QTest::newRow("19 bytes") << "RYP1" + token.left(15) << token << none;
        QTest::newRow("probe-reply magic") << "RYA1" + token << token << none;
        QTest::newRow("other magic") << "ryp1" + token << token << none;
        QTest::newRow("other token") << "RYP1" + QByteArray(16, 't') << token << none;
        // A 15-byte expected token fails even though the datagram starts with those bytes.
        QTest::newRow("short token never matches") << "RYP1" + token << token.left(15) << none;
        QTest::newRow("empty") << QByteArray() << token << none;
    }

    void punchKind()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QByteArray, expectedToken);
        QTEST(P2P::punchKind(datagram, expectedToken), "kind");
    }

    void predictedCandidates_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("predicted");
        QTest::newRow("both sides of the port")
            << "203.0.113.5:40000" << 4
            << QStringList{"203.0.113.5:40001", "203.0.113.5:39999", "203.0.113.5:40002", "203.0.113.5:39998"};
        // 1024 is below the lowest predicted port, so the fourth prediction comes from distance 3
        // instead.
        QTest::newRow("below 1025 skipped")
            << "203.0.113.5:1026" << 4
            << QStringList{"203.0.113.5:1027", "203.0.113.5:1025", "203.0.113.5:1028", "203.0.113.5:1029"};
        // Every port above 65535 is out of range, so only the lower side contributes.
        QTest::newRow("top of the range") << "203.0.113.5:65535" << 2
                                          << QStringList{"203.0.113.5:65534", "203.0.113.5:65533"};
        // The carrier-grade range is not treated as private.
        QTest::newRow("carrier-grade NAT is predicted") << "100.64.1.1:5000" << 1 << QStringList{"100.64.1.1:5001"};
        QTest::newRow("10/8") << "10.1.2.3:5000" << 4 << QStringList{};
        QTest::newRow("172.16/12") << "172.31.2.3:5000" << 4 << QStringList{};
        QTest::newRow("192.168/16") << "192.168.1.20:50000" << 4 << QStringList{};
        QTest::newRow("IPv6") << "[2001:db8::9]:50000" << 4 << QStringList{};
        // Candidates that do not parse as an endpoint give nothing.
        QTest::newRow("three numbers") << "1.2.3:5000" << 4 << QStringList{};
        QTest::newRow("no port") << "203.0.113.5" << 4 << QStringList{};
        QTest::newRow("count 0") << "203.0.113.5:40000" << 0 << QStringList{};
    }

    void predictedCandidates()
    {
        QFETCH(QString, candidate);
        QFETCH(int, count);
        QTEST(P2P::predictedCandidates(candidate, count), "predicted");
    }

    void thirtyTwoPredictionsEndSixteenAway()
    {
        // Distances 1 to 16 each give two ports, so the last pair sits 16 away on either side.
        const auto predicted = P2P::predictedCandidates(QStringLiteral("203.0.113.5:40000"), 32);
        QCOMPARE(predicted.size(), 32);
        QCOMPARE(predicted.at(30), QStringLiteral("203.0.113.5:40016"));
        QCOMPARE(predicted.at(31), QStringLiteral("203.0.113.5:39984"));
        // A huge count is capped by the range: 65535 − 1025 + 1 = 64511 ports, minus the
        // candidate's own port, gives 64510.
        QCOMPARE(P2P::predictedCandidates(QStringLiteral("203.0.113.5:40000"), 1'000'000).size(), 64510);
    }

    void twoSocketsPunchEachOther_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4 on dual-stack sockets") << "127.0.0.1";
        QTest::newRow("IPv6") << "::1";
    }

    void twoSocketsPunchEachOther()
    {
        QFETCH(QString, host);
        if (host.contains(u':') && !test::hasIPv6Loopback())
            QSKIP(test::noIPv6Loopback);
        const auto hostSide = UDPSocket::create();
        const auto viewerSide = UDPSocket::create();
        // A start 50 ms ahead lets both threads begin their first phase together.
        const auto start = WallClock::now() + std::chrono::milliseconds(50);
        // The second phase would also try ports near the candidates: stop before it sends anything.
        // The viewer asks once more, at its start.
        const auto stop = [] { return true; };
        // Returns false on the viewer's first ask, at its start, and true from then on.
        const auto viewerStop = [asked = 0]() mutable { return ++asked > 1; };
        auto hostPunch = std::async(std::launch::async, [&] {
            return P2P::punchAsHost(*hostSide, {test::loopbackText(host, viewerSide->port())}, token, start, stop,
                                    patience, 30.0, 0.25);
        });
        auto viewerPunch = std::async(std::launch::async, [&] {
            return P2P::punchAsViewer(*viewerSide, {test::loopbackText(host, hostSide->port())}, token, start,
                                      viewerStop, patience, 30.0, 0.25);
        });
        QVERIFY(finishes(hostPunch) && finishes(viewerPunch));
        QCOMPARE(hostPunch.get(), test::loopbackText(host, viewerSide->port()));
        QCOMPARE(viewerPunch.get(), test::loopbackText(host, hostSide->port()));
        // Finishing a punch leaves both sockets open.
        QVERIFY(!hostSide->isClosed() && !viewerSide->isClosed());
    }

    void probeIsAnsweredOnceAndInvalidDatagramsSkipped()
    {
        const auto punching = UDPSocket::create();
        const auto peer = UDPSocket::create();
        auto punch = punchLoopAsync(punching, test::ipv4Loopback(peer->port()), patience);
        const auto probe = peer->receive(patience);
        QVERIFY(probe);
        QCOMPARE(probe->bytes, "RYP1" + token);
        // A too-short token, an unknown magic and a wrong token must all be skipped without ending
        // the punch.
        for (const QByteArray& invalid : {"RYP1" + token.left(15), "RYA1" + token, "RYP1" + QByteArray(16, 'x')})
            peer->send(invalid, probe->sender);
        // A probe with trailing bytes is valid and must end the punch with an answer.
        peer->send("RYP1" + token + "tail", probe->sender);
        QVERIFY(finishes(punch));
        QCOMPARE(punch.get(), test::ipv4Loopback(peer->port()));
        int answers = 0;
        // Reads until 0.2 s of quiet; apart from further probes, exactly one answer may arrive.
        while (const auto datagram = peer->receive(0.2)) {
            QVERIFY(datagram->bytes == "RYP1" + token || datagram->bytes == "RYP2" + token);
            answers += datagram->bytes.startsWith("RYP2");
        }
        QCOMPARE(answers, 1);
    }

    void answerEndsThePunchWithoutReply()
    {
        const auto punching = UDPSocket::create();
        const auto peer = UDPSocket::create();
        auto punch = punchLoopAsync(punching, test::ipv4Loopback(peer->port()), patience);
        const auto probe = peer->receive(patience);
        QVERIFY(probe);
        // An answer ends the punch without any reply, so only probes may follow.
        peer->send("RYP2" + token, probe->sender);
        QVERIFY(finishes(punch));
        QCOMPARE(punch.get(), test::ipv4Loopback(peer->port()));
        while (const auto datagram = peer->receive(0.2))
            QCOMPARE(datagram->bytes, "RYP1" + token);
    }

    void quietPeerRunsOutTheBudget()
    {
        const auto punching = UDPSocket::create();
        const auto peer = UDPSocket::create();
        // A 0.1 s budget against a silent peer runs out with no result.
        auto punch = punchLoopAsync(punching, test::ipv4Loopback(peer->port()), 0.1);
        QVERIFY(finishes(punch));
        QVERIFY(!punch.get());
        QVERIFY(peer->receive(patience)); // it did fire at the peer
    }

    void closingTheSocketEndsThePunch()
    {
        const auto punching = UDPSocket::create();
        const auto peer = UDPSocket::create();
        // A 600 s budget shows that closing, not the budget, ends the punch.
        auto punch = punchLoopAsync(punching, test::ipv4Loopback(peer->port()), 600);
        QVERIFY(peer->receive(patience));
        punching->close();
        QVERIFY(finishes(punch));
        QVERIFY(!punch.get());
    }

    void farStartIsWaitedForOnlyUpToTheLimit()
    {
        const auto punching = UDPSocket::create();
        const auto peer = UDPSocket::create();
        auto punch = std::async(std::launch::async, [&] {
            return P2P::punchLoop(*punching, {test::ipv4Loopback(peer->port())}, token,
                                  WallClock::now() + std::chrono::hours(1), 0.05, {0.02, 0.01});
        });
        QVERIFY(peer->receive(patience));
        QVERIFY(finishes(punch));
        QVERIFY(!punch.get());
    }

    void anyBytesAreNoPunchDatagram()
    {
        // A fixed seed makes the 20000 rounds repeatable.
        QRandomGenerator random(1141);
        for (int round = 0; round < 20000; ++round) {
            // Three draws in four start from a probe, the rest from an answer.
            QByteArray bytes = QByteArray(random.bounded(4) ? "RYP1" : "RYP2").append(token);
            // Lengths of 20 to 23 keep all 20 bytes, so about one draw in six stays whole and the
            // rest are cut short.
            bytes.truncate(random.bounded(int(bytes.size()) + 4));
            // Half the non-empty cases get one random byte replaced, which may leave it unchanged.
            if (!bytes.isEmpty() && random.bounded(2))
                bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
            const auto kind = P2P::punchKind(bytes, token);
            // The reference rule: at least 20 bytes, the token at offsets 4 to 19, and one of the
            // two magics in front.
            QCOMPARE(kind.has_value(), bytes.size() >= 20 && bytes.sliced(4, 16) == token
                                           && (bytes.startsWith("RYP1") || bytes.startsWith("RYP2")));
        }
    }

    void unresolvableCandidatesGiveNothingAtOnce()
    {
        const auto socket = UDPSocket::create();
        // A candidate without a port and one with port 0 both resolve to nothing.
        const QStringList candidates{QStringLiteral("no port"), QStringLiteral("[::1]:0")};
        // Both calls return at once: punchLoop checks its targets before waiting for the hour-away
        // start, and the 600 s budgets never run.
        QVERIFY(!P2P::punchLoop(*socket, candidates, token, WallClock::now() + std::chrono::hours(1), 600));
        QVERIFY(!P2P::punchAsHost(*socket, candidates, token, WallClock::now(), [] { return false; }, 600, 600, 1));
    }

    void stopAskedAtTheFirstSecondPhaseRound()
    {
        const auto punching = UDPSocket::create();
        const auto peer = UDPSocket::create();
        std::atomic<int> asked = 0;
        auto punch = std::async(std::launch::async, [&] {
            return P2P::punchAsHost(*punching, {test::ipv4Loopback(peer->port())}, token,
                                    WallClock::now(), [&] { return ++asked > 0; }, 0.05, 600, 0.25);
        });
        QVERIFY(finishes(punch));
        QVERIFY(!punch.get());
        QCOMPARE(asked.load(), 1);
        QVERIFY(peer->receive(0.1));
    }

    // The viewer's own network won while its punch waited for the start: nothing is sent.
    void viewerToldToStopAtTheStartSendsNothing()
    {
        const auto punching = UDPSocket::create();
        const auto peer = UDPSocket::create();
        std::atomic<int> asked = 0;
        const auto start = WallClock::now() + std::chrono::milliseconds(100);
        // The viewer waits 100 ms, asks once, is told to stop, and returns without sending.
        QVERIFY(!P2P::punchAsViewer(*punching, {test::ipv4Loopback(peer->port())}, token, start,
                                    [&] { return ++asked > 0; }, 0.05, 600, 0.25));
        QCOMPARE(asked.load(), 1);
        QVERIFY(WallClock::now() >= start);
        QVERIFY(!peer->receive(0.2));
    }

    // A side with nowhere to send answers the other's probe where it came from; it stops at a
    // round when told.
    void aSideWithNothingToSendAnswers()
    {
        const auto listening = UDPSocket::create();
        const auto punching = UDPSocket::create();
        const auto start = WallClock::now();
        auto answering = std::async(std::launch::async, [&] {
            // Nothing to send: this side only listens and answers the viewer's probe.
            return P2P::answerPunch(*listening, token, start, [] { return false; }, 30, 0.25);
        });
        auto punch = std::async(std::launch::async, [&] {
            return P2P::punchAsViewer(*punching, {test::ipv4Loopback(listening->port())}, token, start,
                                      [] { return false; }, patience, 30, 0.25);
        });
        QVERIFY(finishes(answering) && finishes(punch));
        // Each side reports the other's port: the answerer learns the probe's sender and the
        // viewer learns the answer's sender.
        QCOMPARE(answering.get(), test::ipv4Loopback(punching->port()));
        QCOMPARE(punch.get(), test::ipv4Loopback(listening->port()));

        std::atomic<int> asked = 0;
        auto stopped = std::async(std::launch::async, [&] {
            // The stop turns true on its third ask, so two 0.05 s listening rounds run inside the
            // 600 s window before the punch ends.
            return P2P::answerPunch(*listening, token, WallClock::now(), [&] { return ++asked > 2; }, 600, 0.05);
        });
        QVERIFY(finishes(stopped));
        QVERIFY(!stopped.get());
        QCOMPARE(asked.load(), 3);
    }

    void windowAlreadyOverSkipsTheSecondPhase()
    {
        const auto punching = UDPSocket::create();
        const auto peer = UDPSocket::create();
        std::atomic<int> asked = 0;
        // With the start a minute ago, the 30 s window is already over when the 0.05 s first phase
        // ends.
        const auto longAgo = WallClock::now() - std::chrono::minutes(1);
        QVERIFY(!P2P::punchAsHost(*punching, {test::ipv4Loopback(peer->port())}, token, longAgo,
                                  [&] { return ++asked > 0; }, 0.05, 30, 0.25));
        // The second phase never ran a round, so shouldStop was never asked.
        QCOMPARE(asked.load(), 0);
    }
};

QTEST_GUILESS_MAIN(HolePunchTest)
#include "hole_punch_test.moc"
