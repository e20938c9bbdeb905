#include "host/server/proof_queue.h"

#include <algorithm>

namespace ryn {

namespace {

bool of(const ProofQueue::Waiting& waiting, ProofQueue::Raw connection)
{
    return waiting.connection.lock().get() == connection;
}

} // namespace

void ProofQueue::dropEnded()
{
    std::erase_if(waiting_, [](const Waiting& waiting) {
        const auto connection = waiting.connection.lock();
        return !connection || connection->state() != net::SessionConnection::State::ready;
    });
    turns_.removeIf([this](const QString& peer) { return !waits(peer); });
}

bool ProofQueue::waits(const QString& peer) const
{
    return std::any_of(waiting_.begin(), waiting_.end(), [&peer](const Waiting& waiting) { return waiting.peer == peer; });
}

bool ProofQueue::holds(Raw connection) const
{
    return std::any_of(waiting_.begin(), waiting_.end(), [connection](const Waiting& waiting) { return of(waiting, connection); });
}

void ProofQueue::push(Waiting waiting)
{
    if (!turns_.contains(waiting.peer))
        turns_.append(waiting.peer);
    waiting_.push_back(std::move(waiting));
}

std::optional<ProofQueue::Waiting> ProofQueue::takeNext(const std::function<bool(const QString& peer)>& mayCheck)
{
    dropEnded();
    const auto turn = std::find_if(turns_.begin(), turns_.end(), mayCheck);
    if (turn == turns_.end())
        return std::nullopt;
    const QString peer = *turn;
    turns_.erase(turn);
    const auto next = std::find_if(waiting_.begin(), waiting_.end(), [&peer](const Waiting& waiting) { return waiting.peer == peer; });
    Waiting taken = std::move(*next);
    waiting_.erase(next);
    if (waits(peer))
        turns_.append(peer);
    return taken;
}

std::optional<ProofQueue::Waiting> ProofQueue::take(Raw connection)
{
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [connection](const Waiting& waiting) { return of(waiting, connection); });
    if (it == waiting_.end())
        return std::nullopt;
    Waiting taken = std::move(*it);
    waiting_.erase(it);
    dropEnded();
    return taken;
}

QStringList ProofQueue::peers()
{
    dropEnded();
    return turns_;
}

} // namespace ryn
