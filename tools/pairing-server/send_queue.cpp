#include "tools/pairing-server/send_queue.h"

namespace ryn::pairing_server {

bool SendQueue::push(Outgoing message)
{
    messages_.push_back(std::move(message));
    const qint64 mark = drainedBelow_.load(std::memory_order_relaxed);
    if (mark != noMark && unsent() > mark)
        aboveDrained_ = true;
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
    if (!aboveDrained_ || unsent() > drainedBelow_.load(std::memory_order_relaxed))
        return false;
    aboveDrained_ = false;
    return true;
}

} // namespace ryn::pairing_server
