/*
 * Collects input frames and tells the caller whether to flush now, start a wait, or keep waiting;
 * flush then turns the waiting frames into one inputBatch frame when packing succeeds.
 * flushScheduled_ makes only the first add after a flush or clear ask for a wait.
 */
#include "viewer/client/input_batcher.h"

#include "protocol/session/input_batch.h"

namespace ryn {

bool InputBatcher::isBatched(StreamMessage::Type type)
{
    return InputBatch::carries(type);
}

InputBatcher::Added InputBatcher::add(StreamMessage::Frame item)
{
    items_.append(std::move(item));
    // Reaching maxItems asks for an immediate flush even if a wait is already running.
    if (items_.size() >= InputBatch::maxItems)
        return Added::flushNow;
    if (flushScheduled_)
        return Added::waiting;
    flushScheduled_ = true;
    return Added::scheduleFlush;
}

QList<StreamMessage::Frame> InputBatcher::flush()
{
    flushScheduled_ = false;
    QList<StreamMessage::Frame> items = std::exchange(items_, {});
    // Zero or one item needs no batch.
    if (items.size() < 2)
        return items;
    if (auto packed = packInputBatch(items))
        return {{StreamMessage::inputBatch, std::move(*packed)}};
    // When packing fails, the items leave one by one, in order.
    return items;
}

void InputBatcher::clear()
{
    items_.clear();
    // Items are dropped without being sent, and the next add schedules afresh.
    flushScheduled_ = false;
}

} // namespace ryn
