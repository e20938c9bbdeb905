/*
 * Test encoder wrapper. Each encode waits at a gate the test can close and open, and the gate
 * records, per call, whether changed areas were given, along with each repair's start frame.
 */
#include "platform/codec/testing/gated_encoder.h"

#include <QDeadlineTimer>

namespace ryn::testing {

namespace {

// Upper bound on how long `pass` holds a caller while the gate stays closed.
constexpr int holdLimitMs = 20000;

} // namespace

void EncoderGate::close()
{
    QMutexLocker lock(&mutex_);
    closed_ = true;
}

void EncoderGate::open()
{
    QMutexLocker lock(&mutex_);
    closed_ = false;
    // Releases every caller currently waiting in `pass`.
    opened_.wakeAll();
}

void EncoderGate::pass(bool changedAreasTold)
{
    QMutexLocker lock(&mutex_);
    // Recorded before waiting, so `arrivals` also counts callers still held at the gate.
    told_.append(changedAreasTold);
    QDeadlineTimer deadline(holdLimitMs);
    // The loop re-checks after spurious wakeups. Past the deadline it returns even if the gate is
    // still closed.
    while (closed_ && !deadline.hasExpired())
        opened_.wait(&mutex_, deadline);
}

void EncoderGate::noteRepair(qint64 from)
{
    QMutexLocker lock(&mutex_);
    repairs_.append(from);
}

QList<qint64> EncoderGate::repairs()
{
    QMutexLocker lock(&mutex_);
    return repairs_;
}

QList<bool> EncoderGate::changedAreasTold()
{
    QMutexLocker lock(&mutex_);
    return told_;
}

int EncoderGate::arrivals()
{
    QMutexLocker lock(&mutex_);
    return int(told_.size());
}

std::optional<VideoEncoder::Output> GatedEncoder::encode(const Picture& picture, qint64 frameNumber, bool forceKeyFrame,
                                                         const std::optional<QList<QRect>>& changedAreas)
{
    // The gate comes first, so a closed gate delays the inner encoder.
    gate_.pass(changedAreas.has_value());
    return inner_->encode(picture, frameNumber, forceKeyFrame, changedAreas);
}

void GatedEncoder::invalidateReferencesFrom(qint64 frameNumber)
{
    // The repair is noted before it is forwarded to the inner encoder.
    gate_.noteRepair(frameNumber);
    inner_->invalidateReferencesFrom(frameNumber);
}

} // namespace ryn::testing
