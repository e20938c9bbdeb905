#pragma once

#include "platform/codec/video_encoder.h"

#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <memory>

namespace ryn::testing {

// Holds an encoder's frames back while closed, so that frames pile up inside the compressor or a
// stage ahead of it can be seen running while a frame is being encoded; notes where repairs cut
// the references and which frames came with their changed areas.
class EncoderGate {
public:
    void close();
    void open();
    // Waits (bounded) while the gate is closed.
    void pass(bool changedAreasTold);
    void noteRepair(qint64 from);
    QList<qint64> repairs();
    QList<bool> changedAreasTold();
    // Frames that have reached the gate, held or passed.
    int arrivals();

private:
    QMutex mutex_;
    QWaitCondition opened_;
    bool closed_ = false;
    QList<qint64> repairs_;
    QList<bool> told_;
};

// A real encoder whose every frame goes through the gate first.
class GatedEncoder : public VideoEncoder {
public:
    GatedEncoder(std::unique_ptr<VideoEncoder> inner, EncoderGate& gate) : inner_(std::move(inner)), gate_(gate) {}

    QList<QByteArray> parameterSets() const override { return inner_->parameterSets(); }
    std::optional<Output> encode(const Picture& picture, qint64 frameNumber, bool forceKeyFrame,
                                 const std::optional<QList<QRect>>& changedAreas) override;
    bool retuneRate(const CompressionProperties& properties) override { return inner_->retuneRate(properties); }
    bool keyFrameWaits(qint64 pts) const override { return inner_->keyFrameWaits(pts); }
    bool canInvalidateReferences() const override { return inner_->canInvalidateReferences(); }
    void invalidateReferencesFrom(qint64 frameNumber) override;

private:
    std::unique_ptr<VideoEncoder> inner_;
    EncoderGate& gate_;
};

} // namespace ryn::testing
