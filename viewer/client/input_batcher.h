#pragma once

#include "protocol/session/stream_message.h"

#include <QList>

namespace ryn {

// Input events waiting to leave together as one inputBatch: a burst of pointer moves costs one
// seal and one write instead of one per event. The owner flushes when told to, and otherwise
// once its short wait after the first waiting item has passed.
class InputBatcher {
public:
    // Pointer, scroll, key and modifier events wait in the batch; every other message leaves at once.
    static bool isBatched(StreamMessage::Type type);

    enum class Added {
        flushNow,      // the batch is full
        scheduleFlush, // the first item since the last flush: start the wait
        waiting,       // a flush is already on its way
    };
    Added add(StreamMessage::Frame item);

    // The messages the waiting items leave as, in order: one item as itself, several as one
    // inputBatch, or each by itself when they cannot be packed together. Empties the batch.
    QList<StreamMessage::Frame> flush();
    void clear();

    bool isEmpty() const { return items_.isEmpty(); }

private:
    QList<StreamMessage::Frame> items_;
    bool flushScheduled_ = false;
};

} // namespace ryn
