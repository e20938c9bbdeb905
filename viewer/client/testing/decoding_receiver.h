#pragma once

#include "base/media_time.h"
#include "platform/codec/video_decoder.h"
#include "viewer/client/video_receiver.h"
#include "viewer/client/video_reception.h"

#include <QMutex>

#include <atomic>
#include <memory>

namespace ryn::test {

// A video receiver that decodes every frame it is handed at once, for tests that must know the
// viewer really got pictures: it counts them and notes when the first one after a mark decoded.
class DecodingReceiver : public VideoReceiver {
public:
    void parameters(const QByteArray& payload) override { reception_.handleParameters(payload); }

    std::optional<Arrival> frame(const QByteArray& payload) override
    {
        const auto frame = reception_.handleFrame(payload, mediaTime());
        if (!frame)
            return std::nullopt;
        if (!decoder_ || decoder_->format() != frame->format)
            decoder_ = std::make_unique<VideoDecoder>(frame->format);
        if (decoder_->decode(frame->accessUnit)) {
            QMutexLocker lock(&lock_);
            ++decoded_;
            if (!firstAfterMark_)
                firstAfterMark_ = mediaTime();
        }
        return Arrival{reception_.ptsMoiNhat(), reception_.jitter().jitterMs};
    }

    void refresh() override {}
    void reset() override
    {
        reception_.clear();
        decoder_.reset();
    }

    int decoded() const
    {
        QMutexLocker lock(&lock_);
        return decoded_;
    }
    // The time of the first picture decoded, or of the first since the last mark.
    void mark()
    {
        QMutexLocker lock(&lock_);
        firstAfterMark_.reset();
    }

    std::optional<double> firstAfterMark() const
    {
        QMutexLocker lock(&lock_);
        return firstAfterMark_;
    }

private:
    VideoReception reception_;
    std::unique_ptr<VideoDecoder> decoder_;
    mutable QMutex lock_;
    int decoded_ = 0;
    std::optional<double> firstAfterMark_;
};

} // namespace ryn::test
