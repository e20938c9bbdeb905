/*
 * Keeps proofs in a deque in the order they came and takes them out by peer standing, by
 * connection, by peer, newest beyond a count or oldest among a set. Most takes first drop proofs
 * whose connection is gone or no longer ready; `take` drops after taking instead, and `holds`,
 * `push` and `takeOf` do not drop.
 */
#include "host/server/proof_queue.h"

#include <QHash>

#include <algorithm>
#include <unordered_map>

namespace ryn {

namespace {

// Compares by address through the weak pointer, so an expired connection's proof no longer matches
// its old pointer.
bool of(const ProofQueue::Waiting& waiting, ProofQueue::Raw connection)
{
    return waiting.connection.lock().get() == connection;
}

// Where a peer stands in the queue: lower goes first.
struct Place {
    int standing = 0;
    ProofQueue::Clock::time_point began; // its oldest proof waiting

    bool before(const Place& other) const
    {
        // Equal standings fall back to the older first proof; e.g. both at 0, oldest at 3 s and 5
        // s ago: the 5 s one goes first.
        return standing != other.standing ? standing < other.standing : began < other.began;
    }
};

} // namespace

void ProofQueue::dropEnded()
{
    std::erase_if(waiting_, [](const Waiting& waiting) {
        const auto connection = waiting.connection.lock();
        // Any state but ready counts as ended.
        return !connection || connection->state() != net::SessionConnection::State::ready;
    });
}

bool ProofQueue::holds(Raw connection) const
{
    return std::any_of(waiting_.begin(), waiting_.end(), [connection](const Waiting& waiting) { return of(waiting, connection); });
}

void ProofQueue::push(Waiting waiting)
{
    waiting_.push_back(std::move(waiting));
}

std::optional<ProofQueue::Waiting> ProofQueue::takeNext(const MayCheck& mayCheck, const Standing& standing)
{
    dropEnded();
    struct Candidate {
        Place place;
        std::deque<Waiting>::iterator oldest;
    };
    // In the order they came: a peer's first proof is its oldest.
    std::unordered_map<QString, Candidate> candidates;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        candidates.try_emplace(it->peer, Candidate{{0, it->since}, it});
    const Candidate* best = nullptr;
    for (auto& [peer, candidate] : candidates) {
        // `standing` is asked only of peers `mayCheck` lets through.
        if (!mayCheck(peer))
            continue;
        candidate.place.standing = standing(peer);
        if (!best || candidate.place.before(best->place))
            best = &candidate;
    }
    if (!best)
        return std::nullopt;
    // The stored iterator still holds, since the deque is unchanged since the scan.
    return takeAt(best->oldest);
}

std::optional<ProofQueue::Waiting> ProofQueue::takeAt(std::deque<Waiting>::iterator it)
{
    if (it == waiting_.end())
        return std::nullopt;
    Waiting taken = std::move(*it);
    waiting_.erase(it);
    return taken;
}

std::optional<ProofQueue::Waiting> ProofQueue::take(Raw connection)
{
    // Looked up before ended proofs are dropped, so a proof whose connection is no longer ready is
    // still found and returned.
    auto taken = takeAt(std::find_if(waiting_.begin(), waiting_.end(), [connection](const Waiting& waiting) { return of(waiting, connection); }));
    dropEnded();
    return taken;
}

std::optional<ProofQueue::Waiting> ProofQueue::takeOf(const QString& peer)
{
    return takeAt(std::find_if(waiting_.begin(), waiting_.end(), [&peer](const Waiting& waiting) { return waiting.peer == peer; }));
}

std::optional<ProofQueue::Waiting> ProofQueue::takeNewestBeyond(const QString& peer, qsizetype kept)
{
    dropEnded();
    const auto ofPeer = [&peer](const Waiting& waiting) { return waiting.peer == peer; };
    if (std::count_if(waiting_.begin(), waiting_.end(), ofPeer) <= kept)
        return std::nullopt;
    // The reverse search finds the peer's newest; `base()` lies one past it, hence `prev`. E.g.
    // line a,b,a,a with kept 2: three wait, place 3 is taken.
    return takeAt(std::prev(std::find_if(waiting_.rbegin(), waiting_.rend(), ofPeer).base()));
}

std::optional<ProofQueue::Waiting> ProofQueue::takeOldestOf(qsizetype count, const MayCheck& among)
{
    dropEnded();
    const auto counted = [&among](const Waiting& waiting) { return among(waiting.peer); };
    if (std::count_if(waiting_.begin(), waiting_.end(), counted) < count)
        return std::nullopt;
    // With a count of 0 and none of theirs waiting, `find_if` reaches the end and nothing is
    // taken.
    return takeAt(std::find_if(waiting_.begin(), waiting_.end(), counted));
}

QStringList ProofQueue::peers()
{
    dropEnded();
    QStringList peers;
    for (const Waiting& waiting : waiting_) {
        // Each peer once, in the order of its oldest proof.
        if (!peers.contains(waiting.peer))
            peers.append(waiting.peer);
    }
    return peers;
}

} // namespace ryn
