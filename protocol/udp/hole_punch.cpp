/*
 * Punches a direct UDP path by firing probe datagrams (a magic followed by the token) at the other
 * side's resolved candidates and listening between rounds. The first valid probe or answer heard
 * ends the punch, and its sender's address text is the result. punchLoop is the first phase: it
 * waits for the shared start, sends a short-hop opening round, pauses to listen, then repeats
 * rounds every firstPhaseCycle until its budget ends. twoPhasePunch follows it with rounds that
 * also walk through predicted nearby ports until start plus the window, asking shouldStop before
 * each round. answerPunch runs the same round loop but sends nothing except the answer that listen
 * gives to a probe.
 */
#include "protocol/udp/hole_punch.h"

#include "platform/crypto/hash.h"
#include "protocol/udp/socket_address.h"
#include "protocol/udp/udp_socket.h"

#include <algorithm>
#include <thread>

namespace ryn::P2P {

namespace {

using Steady = std::chrono::steady_clock;

// With one public IPv4 candidate there are 32 predicted ports sent 8 per round, so each predicted
// port is revisited every 4 second-phase rounds.
constexpr int predictedPerCandidate = 32;
constexpr qsizetype predictedPerRound = 8;
constexpr int lowestPredictedPort = 1025;
constexpr int highestPort = 65535;

// Far beyond any time a caller passes; keeps the conversion to whole nanoseconds defined.
constexpr double longestTime = 1e9;

// Negative, zero and NaN seconds all fail `value > 0` and become an empty duration; anything above
// longestTime is clamped before the cast, so e.g. -3 gives zero and 1e12 gives 1e9 s.
Steady::duration seconds(double value)
{
    const double bounded = value > 0 ? std::min(value, longestTime) : 0.0;
    return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(bounded));
}

// The start time on the monotonic clock, so that a step of the wall clock during the punch can
// neither stretch nor cut its window.
Steady::time_point steadyFrom(WallClock::time_point start)
{
    // Adds the current wall-clock distance to the start: a start 2 s ahead becomes steady now plus
    // 2 s, and a start a minute ago gives a steady point a minute behind now.
    return Steady::now() + std::chrono::duration_cast<Steady::duration>(start - WallClock::now());
}

// Sleeps until `start`, at most the longest start wait.
void waitForStart(WallClock::time_point start, const PunchTimes& times)
{
    const auto untilStart = std::chrono::duration_cast<Steady::duration>(start - WallClock::now());
    // A start already passed returns at once; a start an hour away sleeps only longestStartWait (5
    // s by default) and the punch then begins early.
    if (untilStart.count() > 0)
        std::this_thread::sleep_for(std::min(untilStart, seconds(times.longestStartWait)));
}

// The first address of each candidate that resolves, in candidate order.
QList<sockaddr_storage> targetsOf(const QStringList& candidates)
{
    QList<sockaddr_storage> targets;
    for (const QString& candidate : candidates) {
        // Candidates that resolve to nothing are dropped without notice, so the result may be
        // shorter than the input, or empty.
        if (const auto addresses = resolve(candidate); !addresses.isEmpty())
            targets.append(addresses.first());
    }
    return targets;
}

// Listens until the round ends. Something when a valid punch datagram arrived: the punch is over,
// with the sender's text (or without, when the system cannot render the sender).
std::optional<std::optional<QString>> listen(UDPSocket& socket, QByteArrayView token, const QByteArray& answer,
                                             Steady::time_point roundEnd)
{
    while (Steady::now() < roundEnd) {
        // Each receive waits at most the time left in the round; when it yields nothing, only a
        // closed socket ends listening early, otherwise the loop rechecks the round end.
        const auto datagram = socket.receive(std::chrono::duration<double>(roundEnd - Steady::now()).count());
        if (!datagram) {
            if (socket.isClosed())
                return std::nullopt;
            continue;
        }
        const auto kind = punchKind(datagram->bytes, token);
        if (!kind)
            continue;
        // Only a probe is answered, and just once because the function returns right after; an
        // answer gets no reply, so the two sides do not keep answering each other.
        if (*kind == PunchKind::probe)
            socket.send(answer, datagram->sender);
        // The outer optional says a punch datagram was heard; the inner one is empty when
        // addressText cannot render the sender.
        return addressText(datagram->sender);
    }
    return std::nullopt;
}

// Rounds until the deadline: `sendRound` sends one round of probes (or says stop with false),
// then the round listens for `roundSeconds`. A closed socket ends the punch.
std::optional<QString> punchRounds(UDPSocket& socket, QByteArrayView token, Steady::time_point deadline,
                                   double roundSeconds, const std::function<bool(const QByteArray&)>& sendRound)
{
    // Probe and answer are built once per call and reused by every round.
    const QByteArray probe = punchProbeMagic.toByteArray().append(token);
    const QByteArray answer = punchAnswerMagic.toByteArray().append(token);
    while (Steady::now() < deadline) {
        // sendRound is asked before every round, including the first, so a stop before the first
        // round sends nothing; a deadline already passed skips the loop entirely.
        if (socket.isClosed() || !sendRound(probe))
            return std::nullopt;
        // The listening part is clipped to the deadline, so the last round may be shorter than
        // roundSeconds.
        const auto roundEnd = std::min(Steady::now() + seconds(roundSeconds), deadline);
        if (auto heard = listen(socket, token, answer, roundEnd))
            return *heard;
    }
    return std::nullopt;
}

std::optional<QString> twoPhasePunch(UDPSocket& socket, const QStringList& candidates, QByteArrayView token,
                                     WallClock::time_point start, const std::function<bool()>& shouldStop,
                                     double firstPhaseSeconds, double windowSeconds, double cycleSeconds,
                                     PunchTimes times)
{
    // The first phase ends the punch as soon as it hears the other side.
    if (auto found = punchLoop(socket, candidates, token, start, firstPhaseSeconds, times))
        return found;
    const auto primary = targetsOf(candidates);
    // No resolvable candidate means no second phase at all.
    if (primary.isEmpty())
        return std::nullopt;
    QStringList predictedTexts;
    for (const QString& candidate : candidates)
        predictedTexts += predictedCandidates(candidate, predictedPerCandidate);
    // Private and IPv6 candidates contribute no predictions, so `predicted` may be empty.
    const auto predicted = targetsOf(predictedTexts);
    qsizetype sent = 0;
    // The window is measured from `start`, not from the end of the first phase; when the first
    // phase already ran past it, no round runs and shouldStop is never asked.
    return punchRounds(socket, token, steadyFrom(start) + seconds(windowSeconds), cycleSeconds,
                       [&](const QByteArray& probe) {
                           if (shouldStop())
                               return false;
                           // Every round resends to all primary targets first; with 32
                           // predictions, rounds 1–4 cover indices 0–31 and round 5 wraps back to
                           // 0–7. An empty `predicted` gives min(8, 0) = 0 iterations, so the
                           // modulo is never taken.
                           for (const auto& target : primary)
                               socket.send(probe, target);
                           // Successive rounds walk on through the predicted ports and wrap around.
                           for (qsizetype i = 0; i < std::min(predictedPerRound, predicted.size()); ++i)
                               socket.send(probe, predicted[sent++ % predicted.size()]);
                           return true;
                       });
}

} // namespace

QByteArray punchToken(const QString& session)
{
    // The token is the first 16 bytes of SHA-256 over a fixed prefix plus the session's UTF-8, so
    // each side derives it alone.
    return crypto::sha256(QByteArray("ryndo-punch:") + session.toUtf8()).first(punchTokenSize);
}

std::optional<PunchKind> punchKind(QByteArrayView datagram, QByteArrayView token)
{
    const qsizetype magicSize = punchProbeMagic.size();
    // The magic length is taken from the probe magic and used for both kinds. An expected token
    // that is not exactly 16 bytes never matches, and bytes after the token are ignored, so longer
    // datagrams still count.
    if (token.size() != punchTokenSize || datagram.size() < magicSize + punchTokenSize
        || datagram.sliced(magicSize, punchTokenSize) != token)
        return std::nullopt;
    const QByteArrayView magic = datagram.first(magicSize);
    if (magic == punchAnswerMagic)
        return PunchKind::answer;
    if (magic == punchProbeMagic)
        return PunchKind::probe;
    return std::nullopt;
}

std::optional<QString> punchLoop(UDPSocket& socket, const QStringList& candidates, QByteArrayView token,
                                 WallClock::time_point start, double budgetSeconds, PunchTimes times)
{
    const auto targets = targetsOf(candidates);
    if (targets.isEmpty())
        return std::nullopt;
    waitForStart(start, times);
    const auto budgetEnd = Steady::now() + seconds(budgetSeconds);
    const QByteArray opening = punchProbeMagic.toByteArray().append(token);
    for (const auto& target : targets)
        socket.send(opening, target, {std::nullopt, times.openingHops});
    if (auto heard = listen(socket, token, punchAnswerMagic.toByteArray().append(token),
                            std::min(Steady::now() + seconds(times.openingPause), budgetEnd)))
        return *heard;
    return punchRounds(socket, token, budgetEnd, times.firstPhaseCycle,
                       [&](const QByteArray& probe) {
                           for (const auto& target : targets)
                               socket.send(probe, target);
                           return true;
                       });
}

QStringList predictedCandidates(const QString& candidate, int count)
{
    const auto endpoint = candidateEndpoint(candidate);
    // Nothing for a count below 1, an unparsable candidate, IPv6 or a private IPv4 address.
    if (count < 1 || !endpoint || endpoint->address.protocol() != QAbstractSocket::IPv4Protocol
        || isPrivateIPv4(endpoint->address))
        return {};
    QStringList texts;
    const QString host = endpoint->address.toString();
    const int port = endpoint->port;
    // Past this distance every port is out of range, whatever the count asks for.
    const int farthest = int(std::min<qint64>(2 * qint64(count), highestPort));
    // Alternates above and below the port at growing distance, skipping out-of-range ports without
    // counting them: port 40000 with count 4 gives 40001, 39999, 40002, 39998; port 1026 gives
    // 1027, 1025, then 1028 (1024 skipped), then 1029.
    for (int distance = 1; distance <= farthest && texts.size() < count; ++distance) {
        for (const int predicted : {port + distance, port - distance}) {
            if (predicted >= lowestPredictedPort && predicted <= highestPort && texts.size() < count)
                texts.append(host + u':' + QString::number(predicted));
        }
    }
    return texts;
}

// Runs both phases at once, with no extra stop check before the first phase.
std::optional<QString> punchAsHost(UDPSocket& socket, const QStringList& candidates, QByteArrayView token,
                                   WallClock::time_point start, const std::function<bool()>& shouldStop,
                                   double firstPhaseSeconds, double windowSeconds, double cycleSeconds,
                                   PunchTimes times)
{
    return twoPhasePunch(socket, candidates, token, start, shouldStop, firstPhaseSeconds, windowSeconds,
                         cycleSeconds, times);
}

std::optional<QString> punchAsViewer(UDPSocket& socket, const QStringList& candidates, QByteArrayView token,
                                     WallClock::time_point start, const std::function<bool()>& shouldStop,
                                     double firstPhaseSeconds, double windowSeconds, double cycleSeconds,
                                     PunchTimes times)
{
    // The viewer's other way in (its own network) may have won while it waited for the start.
    waitForStart(start, times);
    // Besides this check, shouldStop is asked again before each second-phase round.
    if (shouldStop())
        return std::nullopt;
    return twoPhasePunch(socket, candidates, token, start, shouldStop, firstPhaseSeconds, windowSeconds,
                         cycleSeconds, times);
}

std::optional<QString> answerPunch(UDPSocket& socket, QByteArrayView token, WallClock::time_point start,
                                   const std::function<bool()>& shouldStop, double windowSeconds,
                                   double cycleSeconds)
{
    // The round callback sends nothing, so each round only listens: a probe gets the single
    // answer, and an incoming answer also ends the punch.
    return punchRounds(socket, token, steadyFrom(start) + seconds(windowSeconds), cycleSeconds,
                       [&](const QByteArray&) { return !shouldStop(); });
}

} // namespace ryn::P2P
