/*
 * Holds one session path's outbound state and is used only on the send queue. resetPath and
 * beginSession replace the writer or key, restart the counter, empty the batch and raise the
 * epoch. send routes batched input through InputBatcher and sends everything else straight to
 * sealing. sealAndWrite drops a frame when there is no key, and write drops it when there is no
 * writer. Delayed flushes carry a weak pointer and the epoch at posting, so they do nothing once
 * the sender is gone or the path has changed.
 */
#include "viewer/client/session_sender.h"

#include "base/serial_queue.h"
#include "protocol/session/session_channel.h"

#include <algorithm>

namespace ryn {

std::shared_ptr<SessionSender> SessionSender::create(SerialQueue& queue, Times times)
{
    return std::shared_ptr<SessionSender>(new SessionSender(queue, times));
}

SessionSender::SessionSender(SerialQueue& queue, Times times) : queue_(queue), times_(times) {}

void SessionSender::resetPath(Writer writer)
{
    Q_ASSERT(queue_.isCurrent());
    writer_ = std::move(writer);
    sendKey_.reset();
    counter_ = {};
    batch_.clear();
    // A flush already scheduled still holds the old epoch, so it becomes a no-op.
    ++epoch_;
}

void SessionSender::beginSession(const QByteArray& authProof, const crypto::SymmetricKey& sendKey)
{
    Q_ASSERT(queue_.isCurrent());
    // The proof is written before the key is set, so it is the one frame that leaves unsealed; a
    // writer must already be installed by resetPath.
    write(StreamMessage::encodeFrame(StreamMessage::authProof, authProof));
    sendKey_ = sendKey;
    counter_ = {};
    batch_.clear();
    ++epoch_;
}

void SessionSender::send(StreamMessage::Type type, const QByteArray& payload, Clock::time_point madeAt)
{
    Q_ASSERT(queue_.isCurrent());
    if (!InputBatcher::isBatched(type)) {
        sealAndWrite(type, payload);
        return;
    }
    // Keyless input is refused here, before it can enter the batch and later be flushed under some
    // key.
    if (!sendKey_)
        return; // input before the handshake has nowhere to go
    switch (batch_.add({type, payload})) {
    case InputBatcher::Added::flushNow:
        flushInputBatch();
        break;
    case InputBatcher::Added::scheduleFlush:
        // For example, an event made 3 ms ago with an 8 ms window schedules its flush 5 ms from
        // now.
        queue_.asyncAfter(waitLeft(madeAt), [weak = weak_from_this(), epoch = epoch_] {
            const auto self = weak.lock();
            if (self && self->epoch_ == epoch)
                self->flushInputBatch();
        });
        break;
    case InputBatcher::Added::waiting:
        break;
    }
}

std::chrono::milliseconds SessionSender::waitLeft(Clock::time_point madeAt) const
{
    // Rounded up: the batch never leaves before its window has passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(madeAt + times_.batchWait - Clock::now());
    // An event already older than the window gives 0, so the flush runs as soon as the queue gets
    // to it.
    return std::max(left, std::chrono::milliseconds(0));
}

void SessionSender::sendImmediately(StreamMessage::Type type, const QByteArray& payload)
{
    Q_ASSERT(queue_.isCurrent());
    sealAndWrite(type, payload);
}

void SessionSender::flushInput()
{
    Q_ASSERT(queue_.isCurrent());
    if (!batch_.isEmpty())
        flushInputBatch();
}

void SessionSender::flushInputBatch()
{
    for (const StreamMessage::Frame& message : batch_.flush())
        sealAndWrite(message.type, message.payload);
}

void SessionSender::sealAndWrite(StreamMessage::Type type, const QByteArray& payload)
{
    if (!sendKey_)
        return;
    // When frame() yields no value, nothing is written for this message.
    if (auto frame = SessionChannel::nextSeal(*sendKey_, counter_).frame(type, payload))
        write(*frame);
}

void SessionSender::write(const QByteArray& frame)
{
    if (!writer_)
        return;
    // The count rises before the writer is called, so a writer that completes synchronously never
    // drives it below zero.
    pendingWrites_->fetch_add(1);
    // The completion captures the shared counter, not the sender, so it can run on any thread even
    // after the sender is gone.
    writer_(frame, [pending = pendingWrites_] { pending->fetch_sub(1); });
}

} // namespace ryn
