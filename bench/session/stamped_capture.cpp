/*
 * Wraps a capture platform so that each picture a stream hands to its sink is first logged as a
 * line of its pts and the current media time, then passed on. All other calls go straight to the
 * wrapped platform. startStream gives the stream a per-sink wrapper, kept in sinks_ under lock_,
 * in place of the caller's sink. Every wrapper writes to the one shared file.
 */
#include "bench/session/stamped_capture.h"

#include "base/media_time.h"

namespace ryn::bench {

class StampedCapture::Sink final : public CaptureSink {
public:
    Sink(CaptureSink& sink, std::shared_ptr<std::FILE> file) : sink_(sink), file_(std::move(file)) {}

    void encodeFrame(ScreenSample& sample) override
    {
        // The file is flushed after each line, so the stamps are readable while the session still
        // runs.
        std::fprintf(file_.get(), "%lld %.6f\n", static_cast<long long>(sample.picture.pts), mediaTime());
        std::fflush(file_.get());
        // The stamp is taken before the real sink encodes, so it marks the hand-over and not the
        // end of encoding.
        sink_.encodeFrame(sample);
    }
    void appendSound(const AudioSampleBuffer& buffer) override { sink_.appendSound(buffer); }
    void streamDidStop(const QString& description) override { sink_.streamDidStop(description); }

private:
    CaptureSink& sink_;
    const std::shared_ptr<std::FILE> file_;
};

StampedCapture::StampedCapture(std::unique_ptr<CapturePlatform> platform, std::shared_ptr<std::FILE> file)
    : platform_(std::move(platform))
    , file_(std::move(file))
{
}

StampedCapture::~StampedCapture() = default;

std::optional<ShareableContent> StampedCapture::shareableContent(QString* error)
{
    return platform_->shareableContent(error);
}

void StampedCapture::declareUserActivity() { platform_->declareUserActivity(); }

std::shared_ptr<CaptureStream> StampedCapture::startStream(CaptureSink& sink, const CapturePlan& plan,
                                                           const CaptureStreamConfiguration& configuration,
                                                           QString* error)
{
    Sink* stamped = nullptr;
    {
        QMutexLocker lock(&lock_);
        // The first start with a sink inserts an empty pointer and fills it. Later starts with the
        // same sink reuse that wrapper, so the map holds one entry per distinct sink.
        std::unique_ptr<Sink>& kept = sinks_[&sink];
        if (!kept)
            kept = std::make_unique<Sink>(sink, file_);
        stamped = kept.get();
    }
    // The stream is started outside the lock. The wrapper stays valid because sinks_ owns it until
    // this object is destroyed.
    return platform_->startStream(*stamped, plan, configuration, error);
}

std::optional<QRect> StampedCapture::windowFrame(quint32 windowID) { return platform_->windowFrame(windowID); }

} // namespace ryn::bench
