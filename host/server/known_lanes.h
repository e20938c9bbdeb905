#pragma once

#include "host/server/proof_budget.h"

#include <QHash>
#include <QString>

#include <chrono>

namespace ryn {

// The known viewers' own way to a check, beside the host-wide budget. A peer that proved the
// passcode lately (`KnownViewers`) has a proof checked whenever its lane lasts, whatever the
// host-wide budget and whatever the peer's lock-out, so that the right viewer gets in while
// someone else guesses from its shared address (a NAT, an IPv6 /64, a caller ID). A wrong proof
// spends the lane, one check back every `every`, so a guesser behind that address gains no more
// than that from it. Pure: the time comes in as `now`.
class KnownLanes {
public:
    using Clock = ProofBudget::Clock;

    explicit KnownLanes(std::chrono::milliseconds every) : every_(every) {}

    bool lasts(const QString& peer, Clock::time_point now);
    void spend(const QString& peer, Clock::time_point now);
    // How long until the peer's lane lasts again; zero while it does.
    std::chrono::milliseconds untilNext(const QString& peer, Clock::time_point now);

private:
    const std::chrono::milliseconds every_;
    // Only the lanes spent and not yet back: one per peer that guessed lately.
    QHash<QString, ProofBudget> spent_;
};

} // namespace ryn
