#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace ryn {
class UDPSocket;
}

// Opening a direct UDP path through both sides' routers: each side fires 20-byte datagrams
// ("RYP1" + the punch token) at every candidate of the other until one side hears the other.
// A side that hears "RYP1" answers "RYP2" once; the first valid datagram decides the path, and its
// sender's address is the result. The socket is the one the public-address probe bound; the punch
// leaves it open either way.
namespace ryn::P2P {

inline constexpr QByteArrayView punchProbeMagic = "RYP1";
inline constexpr QByteArrayView punchAnswerMagic = "RYP2";
inline constexpr qsizetype punchTokenSize = 16;

using WallClock = std::chrono::system_clock;

struct PunchTimes {
    // Pause between the rounds of the first, fast phase.
    double firstPhaseCycle = 0.02;
    // Longest wait for a start time that lies in the future.
    double longestStartWait = 5.0;
    // The opening round goes only this many routers far: through this side's own router, whose
    // mapping it opens, but not as far as the other side's. There, a datagram that came before
    // that side's own first one would leave a record that makes its router give that side's
    // datagrams another port, which this side never punches. Then, this long for the other side
    // to open its own, before the rounds that go all the way.
    int openingHops = 2;
    double openingPause = 0.2;
};

// The same 16 bytes on both sides of one call: derived from the session text both receive.
QByteArray punchToken(const QString& session);

enum class PunchKind { probe, answer };

// What a received datagram is, or nothing when it is not a punch datagram with this token.
std::optional<PunchKind> punchKind(QByteArrayView datagram, QByteArrayView token);

// The first phase: starting at `start`, the opening round, then a round to every candidate every
// 20 ms for `budgetSeconds`.
std::optional<QString> punchLoop(UDPSocket& socket, const QStringList& candidates, QByteArrayView token,
                                 WallClock::time_point start, double budgetSeconds, PunchTimes times = {});

// Ports near a candidate's, for routers that give each destination a new public port; none for
// private and IPv6 candidates.
QStringList predictedCandidates(const QString& candidate, int count);

// Both phases: the first phase, then until `start` + `windowSeconds` a round every `cycleSeconds`
// to every candidate and to the next eight predicted ports, while `shouldStop` says go on. The
// viewer's punch also asks `shouldStop` once its start time came, before it sends anything.
std::optional<QString> punchAsHost(UDPSocket& socket, const QStringList& candidates, QByteArrayView token,
                                   WallClock::time_point start, const std::function<bool()>& shouldStop,
                                   double firstPhaseSeconds, double windowSeconds, double cycleSeconds,
                                   PunchTimes times = {});
std::optional<QString> punchAsViewer(UDPSocket& socket, const QStringList& candidates, QByteArrayView token,
                                     WallClock::time_point start, const std::function<bool()>& shouldStop,
                                     double firstPhaseSeconds, double windowSeconds, double cycleSeconds,
                                     PunchTimes times = {});

// The side that has nowhere to send (none of the other's candidates could be punched towards):
// until `start` + `windowSeconds` it listens, a round every `cycleSeconds` while `shouldStop` says
// go on, and answers the other's first probe. It sends nothing else.
std::optional<QString> answerPunch(UDPSocket& socket, QByteArrayView token, WallClock::time_point start,
                                   const std::function<bool()>& shouldStop, double windowSeconds,
                                   double cycleSeconds);

} // namespace ryn::P2P
