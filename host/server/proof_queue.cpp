#include "host/server/proof_queue.h"

#include <algorithm>

namespace ryn {

void ProofQueue::dropEnded()
{
    std::erase_if(waiting_, [](const Waiting& waiting) {
        const auto connection = waiting.connection.lock();
        return !connection || connection->state() != net::SessionConnection::State::ready;
    });
}

bool ProofQueue::empty()
{
    dropEnded();
    return waiting_.empty();
}

bool ProofQueue::holdsPeer(const QString& peer)
{
    dropEnded();
    return std::any_of(waiting_.begin(), waiting_.end(), [&peer](const Waiting& waiting) { return waiting.peer == peer; });
}

bool ProofQueue::holds(Raw connection)
{
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [connection](const Waiting& waiting) { return waiting.connection.lock().get() == connection; });
}

std::optional<ProofQueue::Waiting> ProofQueue::takeNext(const std::function<bool(const QString& peer)>& guessed)
{
    dropEnded();
    if (waiting_.empty())
        return std::nullopt;
    auto next = std::find_if(waiting_.begin(), waiting_.end(), [&guessed](const Waiting& waiting) { return !guessed(waiting.peer); });
    if (next == waiting_.end())
        next = waiting_.begin();
    Waiting taken = std::move(*next);
    waiting_.erase(next);
    return taken;
}

std::optional<ProofQueue::Waiting> ProofQueue::take(Raw connection)
{
    const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                 [connection](const Waiting& waiting) { return waiting.connection.lock().get() == connection; });
    if (it == waiting_.end())
        return std::nullopt;
    Waiting taken = std::move(*it);
    waiting_.erase(it);
    return taken;
}

} // namespace ryn
