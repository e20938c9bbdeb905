#pragma once

#include "platform/codec/compression_types.h"

#include <memory>

namespace ryn {

// One open libx264 or libx265 encoder, used from one thread at a time. Every setting keeps the
// encoder free of frame delay: each picture comes back from the call that takes it in.
class VideoEncoder {
public:
    struct Output {
        QByteArray data;
        bool keyFrame = false;
        // Some of the picture was made coarser than the encoder's quality to keep the rate: a
        // picture that changed nothing, handed in this many seconds later, sharpens it.
        std::optional<double> sharpenIn;
    };

    virtual ~VideoEncoder() = default;

    // Bare SPS and PPS (VPS first for HEVC), without SEI.
    virtual QList<QByteArray> parameterSets() const = 0;

    // `frameNumber` counts pictures from 0 and is the encoder's own time base. `changedAreas` are
    // where the picture differs from the one encoded just before it, when that is known: the
    // encoder may then leave the blocks outside them as they were without looking at them.
    // Nothing on failure.
    virtual std::optional<Output> encode(const Picture& picture, qint64 frameNumber, bool forceKeyFrame,
                                         const std::optional<QList<QRect>>& changedAreas) = 0;

    // Applies a new rate, frame rate or key-frame interval to the running encoder; false when it
    // cannot and must be reopened.
    virtual bool retuneRate(const CompressionProperties& properties) = 0;

    // Whether a key frame due by time at `pts` (microseconds) should wait: at the quality the
    // picture shows now it would take the link longer than the rate allows, and a coarser one would
    // have to be sharpened again, costing more than it repairs.
    virtual bool keyFrameWaits(qint64 pts) const = 0;

    // Whether the encoder can drop references so that a repair predicts from an older frame.
    virtual bool canInvalidateReferences() const = 0;
    // Stops later frames from predicting from `frameNumber` and every frame after it.
    virtual void invalidateReferencesFrom(qint64 frameNumber) = 0;

    // The number of frames the encoder keeps as references while repair is on, unless the setup
    // names another. Each costs about 11 MB at 1080p. A loss is repaired as soon as it is known,
    // from the frame before it; the frames made in between are the few in the compressor and on
    // the way out, and four kept covered every repair at 2 % and 5 % loss (bench_repair,
    // docs/engine-settings.md).
    static constexpr int repairWindow = 4;
    static int repairWindowOf(const CompressionSetup& setup)
    {
        return setup.referenceWindow > 0 ? setup.referenceWindow : repairWindow;
    }
};

std::unique_ptr<VideoEncoder> openX264Encoder(const CompressionSetup& setup, const CompressionProperties& properties);
std::unique_ptr<VideoEncoder> openX265Encoder(const CompressionSetup& setup, const CompressionProperties& properties);

} // namespace ryn
