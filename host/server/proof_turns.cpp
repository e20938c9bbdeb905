#include "host/server/proof_turns.h"

#include "base/stream_log.h"

#include <algorithm>

namespace ryn {

namespace {

using std::chrono::milliseconds;

QString secondsText(std::chrono::duration<double> time)
{
    return QString::number(time.count(), 'f', 1);
}

} // namespace

ProofTurns::ProofTurns(Owner& owner, const SerialQueue& queue, const StreamServerTiming& timing,
                       const Handshakes& handshakes, GuessingGuard& guard, KnownViewers& known, Check check)
    : owner_(owner)
    , queue_(queue)
    , proofWait_(timing.proofWait)
    , handshakes_(handshakes)
    , guard_(guard)
    , known_(known)
    , check_(std::move(check))
    , budget_(timing.proofEvery)
    , lanes_(timing.knownProofEvery)
{
}

void ProofTurns::receive(const QByteArray& payload, const Ptr& connection)
{
    Q_ASSERT(queue_.isCurrent());
    // A second proof while the first waits ends the connection, as it would once the first was
    // checked.
    if (waiting_.holds(connection.get())) {
        connection->cancel();
        return;
    }
    // Without a handshake (spent, never had, or a viewer's already in) the check knows what to do.
    const std::optional<PeerKey> peer = handshakes_.peerOf(connection.get());
    if (!peer) {
        check_(payload, connection);
        return;
    }
    if (!peer->caller && !isKnown(peer->text) && lockLeft(peer->text).count() > 0) {
        streamLog(QStringLiteral("%1 đang bị khoá vì dò mã — đóng, không xét bằng chứng").arg(owner_.describePeer(*connection)));
        connection->cancel();
        return;
    }
    if (!isKnown(peer->text)) {
        dropOlder(peer->text);
        if (lockLeft(peer->text).count() == 0)
            dropOldestAlike(peer->text);
    }
    waiting_.push({connection, payload, peer->text, Clock::now()});
    takeTurns(connection.get());
    if (isKnown(peer->text))
        dropBeyondLane(peer->text);
    if (waiting_.holds(connection.get()))
        wait(connection, peer->text);
}

// A peer not known has one proof waiting at most, so that no address holds its place in line
// with proof after proof, and it keeps its newest: a stranger behind an address that guesses has
// no better chance than that. The older one's connection is closed unchecked; the peer stands in
// line from its newest proof on. A known peer's proofs wait in the order they came
// (`dropBeyondLane`), so that its lane reaches the right viewer behind its shared address while
// someone there guesses.
void ProofTurns::dropOlder(const QString& peer)
{
    closeUnchecked(waiting_.takeOf(peer), QStringLiteral("%1 gửi bằng chứng mã mới — đóng bằng chứng cũ đang chờ, không xét"));
}

// Guessers that bring a fresh network as often as the budget gives a turn would keep the line of
// alike proofs as long as it ever grew, a stranger among them waiting behind all of it. With the
// oldest closed instead, a newcomer waits two turns at most at that rate, and beyond it is checked
// soon or closed soon: checked when a turn comes while it is among the newest.
void ProofTurns::dropOldestAlike(const QString& peer)
{
    const QDateTime now = owner_.now();
    const int standing = guard_.standing(peer, now);
    const auto alike = [this, &now, standing](const QString& other) {
        return !isKnown(other) && lockLeft(other).count() == 0 && guard_.standing(other, now) == standing;
    };
    closeUnchecked(waiting_.takeOldestOf(alikeWaiting, alike),
                   QStringLiteral("%1 chờ lâu nhất trong các bằng chứng mã ngang hàng — đóng, không xét"));
}

// A neighbour that sends proofs faster than the lane checks them would keep a line in it as long
// as its share of the handshakes, the viewer's proof behind all of it. Only the proof that has just
// come is closed beyond the lane's places: the viewer's, waiting there, keeps its turn; turned away
// itself, the viewer dials again and finds a place once the lane has checked one.
void ProofTurns::dropBeyondLane(const QString& peer)
{
    closeUnchecked(waiting_.takeNewestBeyond(peer, laneWaiting),
                   QStringLiteral("%1 đã có đủ bằng chứng mã chờ lượt riêng — đóng bằng chứng mới, không xét"));
}

void ProofTurns::closeUnchecked(const std::optional<ProofQueue::Waiting>& proof, const QString& why)
{
    const Ptr connection = proof ? proof->connection.lock() : nullptr;
    if (!connection)
        return;
    streamLog(why.arg(owner_.describePeer(*connection)));
    owner_.abandonHandshake(connection);
}

void ProofTurns::checkNow(const QByteArray& payload, const Ptr& connection, const QString& peer)
{
    const QDateTime now = owner_.now();
    const bool known = known_.contains(peer, now);
    switch (check_(payload, connection)) {
    case Outcome::right:
        known_.proved(peer, now);
        return;
    case Outcome::wrong:
        budget_.spend(Clock::now());
        if (known)
            lanes_.spend(peer, Clock::now());
        return;
    case Outcome::unchecked:
        return;
    }
}

void ProofTurns::wait(const Ptr& connection, const QString& peer)
{
    const milliseconds locked = isKnown(peer) ? milliseconds(0) : lockLeft(peer);
    if (locked.count() > 0)
        streamLog(QStringLiteral("%1 đang bị khoá vì dò mã — bằng chứng mã chờ %2 giây tới khi hết khoá")
                      .arg(owner_.describePeer(*connection), secondsText(locked)));
    queue_.asyncAfter(locked + proofWait_, [this, weak = std::weak_ptr<net::SessionConnection>(connection)] { giveUp(weak); });
}

bool ProofTurns::mayCheck(const QString& peer)
{
    const Clock::time_point now = Clock::now();
    if (isKnown(peer) && lanes_.lasts(peer, now))
        return true;
    return lockLeft(peer).count() == 0 && budget_.lasts(now);
}

void ProofTurns::takeTurns(const net::SessionConnection* fresh)
{
    const auto mayCheck = [this](const QString& peer) { return this->mayCheck(peer); };
    const auto standing = [this, now = owner_.now()](const QString& peer) { return guard_.standing(peer, now); };
    while (const auto proof = waiting_.takeNext(mayCheck, standing)) {
        const Ptr connection = proof->connection.lock();
        if (!connection)
            continue;
        if (connection.get() != fresh)
            streamLog(QStringLiteral("bằng chứng mã của %1 chờ %2 giây mới tới lượt xét")
                          .arg(owner_.describePeer(*connection), secondsText(Clock::now() - proof->since)));
        checkNow(proof->payload, connection, proof->peer);
    }
    armTurns();
}

milliseconds ProofTurns::untilCheckable(const QString& peer)
{
    const Clock::time_point now = Clock::now();
    const milliseconds wake = std::max(lockLeft(peer), budget_.untilNext(now));
    return isKnown(peer) ? std::min(wake, lanes_.untilNext(peer, now)) : wake;
}

void ProofTurns::armTurns()
{
    const QStringList peers = waiting_.peers();
    if (peers.isEmpty())
        return;
    milliseconds wake = milliseconds::max();
    for (const QString& peer : peers)
        wake = std::min(wake, untilCheckable(peer));
    const quint64 armed = ++turnsArmed_;
    queue_.asyncAfter(wake, [this, armed] {
        if (armed == turnsArmed_)
            takeTurns();
    });
}

void ProofTurns::giveUp(const std::weak_ptr<net::SessionConnection>& weak)
{
    const Ptr connection = weak.lock();
    if (!connection || !waiting_.holds(connection.get()))
        return;
    // A known peer's lane reaches each of the few proofs it has waiting in turn.
    const std::optional<PeerKey> peer = handshakes_.peerOf(connection.get());
    if (peer && isKnown(peer->text)) {
        queue_.asyncAfter(proofWait_, [this, weak] { giveUp(weak); });
        return;
    }
    waiting_.take(connection.get());
    streamLog(QStringLiteral("bằng chứng mã của %1 chờ quá %2 giây chưa tới lượt xét — đóng")
                  .arg(owner_.describePeer(*connection), secondsText(proofWait_)));
    owner_.abandonHandshake(connection);
}

milliseconds ProofTurns::lockLeft(const QString& peer)
{
    const QDateTime now = owner_.now();
    const std::optional<QDateTime> until = guard_.lockedUntil(peer, now);
    return milliseconds(until ? std::max<qint64>(now.msecsTo(*until), 1) : 0);
}

} // namespace ryn
