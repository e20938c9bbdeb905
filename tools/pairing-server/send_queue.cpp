/*
 * Counts what waits for one client and says when a held-back sender may go on. push flags the
 * queue once what waits passes half the backlog; pop, drop and clear all end in letGo, which takes
 * the size off and reports true just once per drain.
 */
#include "tools/pairing-server/send_queue.h"

namespace ryn::pairing_server {

bool SendQueue::isBehind() const
{
    const qint64 backlog = backlog_.load(std::memory_order_relaxed);
    // Without a backlog the client is never behind, however much waits.
    return backlog != noBacklog && unsent() > backlog;
}

qint64 SendQueue::drainedMark() const
{
    const qint64 backlog = backlog_.load(std::memory_order_relaxed);
    // With a backlog of 8 MiB a held sender goes on at 4 MiB or less.
    return backlog == noBacklog ? noBacklog : backlog / 2;
}

bool SendQueue::push(Outgoing message)
{
    messages_.push_back(std::move(message));
    const qint64 mark = drainedMark();
    if (mark != noBacklog && unsent() > mark)
        aboveDrained_ = true;
    // The message's size was already counted through willSend, so push adds nothing to the count.
    return unsent() <= limit_;
}

bool SendQueue::pop()
{
    const Outgoing written = std::move(messages_.front());
    messages_.pop_front();
    return letGo(written);
}

bool SendQueue::drop(const Outgoing& message)
{
    return letGo(message);
}

void SendQueue::clear()
{
    for (const Outgoing& message : messages_)
        letGo(message);
    messages_.clear();
    aboveDrained_ = false;
}

bool SendQueue::letGo(const Outgoing& message)
{
    const qint64 size = message.bytes.size();
    unsent_.fetch_sub(size, std::memory_order_relaxed);
    // Only a queue flagged above the mark can report a drain, which clears the flag.
    if (!aboveDrained_ || unsent() > drainedMark())
        return false;
    aboveDrained_ = false;
    return true;
}

} // namespace ryn::pairing_server
