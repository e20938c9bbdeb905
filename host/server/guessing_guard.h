#pragma once

#include "host/server/network_history.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace ryn {

struct GuessingGuardTiming {
    // A peer's fifth wrong code locks it out this long, doubling with every further one up to
    // `lockLimit`.
    std::chrono::seconds lockBase{60};
    std::chrono::seconds lockLimit{3600};
    // A record is forgotten this long after its lock-out ended.
    std::chrono::seconds forgetAfter{3600};
    // Wrong codes of all peers within this window count for the alarm.
    std::chrono::seconds window{600};
    // `onDoMa` at most once per this.
    std::chrono::seconds alarmSpacing{300};
    // While the alarm is up, each wrong proof is answered this much later.
    std::chrono::milliseconds wrongAnswerDelay{5000};
};

// The lock-out of passcode guessers, the guessing alarm, and the history of the networks they
// guessed from (`NetworkHistory`). Peers are named by their key, the one their share of the
// handshakes counts against (`PeerKey`: an address, an IPv6 /64, a caller ID). Pure: the time
// comes in as `now`.
class GuessingGuard {
public:
    using Timing = GuessingGuardTiming;

    static constexpr int lockAfter = 5;    // wrong codes that lock a peer out
    static constexpr int alarmAfter = 20;  // recent wrong codes of all peers that raise the alarm

    struct WrongCode {
        int count = 0;                         // this peer's wrong codes
        std::chrono::milliseconds delay{0};    // before the wrong proof is answered
        int recent = 0;                        // wrong codes of all peers within the window
        bool alarm = false;                    // the alarm text is raised
        bool notify = false;                   // and `onDoMa` is due
    };

    explicit GuessingGuard(Timing timing = {}) : timing_(timing), networks_(timing.forgetAfter) {}

    // Forgets records one hour past their end, then tells when the peer's lock-out ends: nothing
    // when it is not locked out now.
    std::optional<QDateTime> lockedUntil(const QString& peer, const QDateTime& now);
    bool isLockedOut(const QString& peer, const QDateTime& now) { return lockedUntil(peer, now).has_value(); }
    WrongCode recordWrongCode(const QString& peer, const QDateTime& now);
    // The peer's own wrong codes on record, which its lock-out counts.
    int wrongCodes(const QString& peer) const { return failures_.value(peer).count; }
    // Where the peer stands among those that wait or hold places: the wrong codes of its networks,
    // whoever in them made them; fewer stand better.
    int standing(const QString& peer, const QDateTime& now) const { return networks_.wrongCodes(peer, now); }
    // A right proof clears the peer's record.
    void forgive(const QString& peer) { failures_.remove(peer); }

    const Timing& timing() const { return timing_; }

private:
    struct Failure {
        int count = 0;
        QDateTime until;
    };

    void forgetOld(const QDateTime& now);

    const Timing timing_;
    QHash<QString, Failure> failures_;
    NetworkHistory networks_;
    QList<QDateTime> recentFailures_;
    QDateTime lanCanhBaoDoMa_;
};

} // namespace ryn
