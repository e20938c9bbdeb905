/*
 * Decodes samples on a serial queue while callers on any thread only enqueue or flush. A
 * generation counter, read and raised under the lock, ties each queued sample to the flush period
 * it was added in, so a flush drops all older work without emptying the queue. The decode step
 * sets the status and a flush resets it; the decoder itself is touched only on the queue.
 */
#include "viewer/client/video_display_layer.h"

namespace ryn {

VideoDisplayLayer::VideoDisplayLayer(PictureHandler onPicture, Setup setup)
    : onPicture_(std::move(onPicture))
    , setup_(setup)
{
}

VideoDisplayLayer::~VideoDisplayLayer() = default;

void VideoDisplayLayer::enqueue(VideoSample sample) { add(std::move(sample), true); }

void VideoDisplayLayer::decodeOnly(VideoSample sample) { add(std::move(sample), false); }

void VideoDisplayLayer::add(VideoSample sample, bool show)
{
    QMutexLocker lock(&lock_);
    // Read under the lock, so a sample added after a flush carries the new generation.
    const quint64 generation = generation_;
    queue_.async([this, generation, show, sample = std::move(sample)] { decode(generation, sample, show); });
}

void VideoDisplayLayer::flush()
{
    QMutexLocker lock(&lock_);
    ++generation_;
    status_ = Status::unknown;
    // Queued rather than done here, because only the queue may touch the decoder; it runs after
    // the samples already waiting, which all find themselves stale.
    queue_.async([this] { decoder_.reset(); });
}

VideoDisplayLayer::Status VideoDisplayLayer::status() const
{
    QMutexLocker lock(&lock_);
    return status_;
}

void VideoDisplayLayer::completeSamples()
{
    // An empty task that is waited for returns only after every task queued before it has run.
    queue_.sync([] {});
}

bool VideoDisplayLayer::isCurrent(quint64 generation) const
{
    QMutexLocker lock(&lock_);
    return generation == generation_ && status_ != Status::failed;
}

void VideoDisplayLayer::decode(quint64 generation, const VideoSample& sample, bool show)
{
    if (!isCurrent(generation))
        return;
    if (!decoder_ || decoder_->format() != sample.format)
        decoder_ = std::make_unique<VideoDecoder>(sample.format, VideoDecoder::Setup{setup_.decoderThreads});
    CodecStatus result = CodecStatus::ok;
    auto picture = decoder_->decode(sample.accessUnit, &result);
    {
        QMutexLocker lock(&lock_);
        // Checked again because a flush during the decode makes this result stale, so it neither
        // changes the status nor reaches the consumer.
        if (generation != generation_)
            return;
        if (result != CodecStatus::ok)
            status_ = Status::failed;
        else if (picture)
            status_ = Status::rendering;
    }
    if (picture && show) {
        picture->capturedAt = sample.capturedAt;
        onPicture_(*picture);
    }
}

} // namespace ryn
