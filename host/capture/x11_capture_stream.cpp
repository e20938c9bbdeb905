#include "host/capture/x11_capture_stream.h"

#include "base/media_time.h"
#include "host/capture/sample_builder.h"
#include "base/stream_log.h"

#include <QTimer>

#include <cmath>

namespace ryn {

// The capture's work on its queue: the grabber with its X connection, and the samples it makes.
class X11CaptureStream::Worker {
public:
    Worker(CaptureSink& sink, std::unique_ptr<XScreenGrabber> grabber,
           const CaptureStreamConfiguration& configuration)
        : sink_(sink)
        , grabber_(std::move(grabber))
        , configuration_(configuration)
        , start_(mediaTime())
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.callOnTimeout([this] { tick(); });
        timer_.start(0);
    }

    bool isRunning() const { return grabber_ != nullptr && !halted_; }

    // Ticks no more; for a stop that comes from inside a tick, which still has to return.
    void halt()
    {
        halted_ = true;
        timer_.stop();
    }

    void configure(const CaptureStreamConfiguration& configuration)
    {
        if (configuration.showsCursor != configuration_.showsCursor || configuration.width != configuration_.width
            || configuration.height != configuration_.height)
            grabber_->invalidate();
        configuration_ = configuration;
        samples_.forget();
        scheduleNext();
    }

private:
    void tick()
    {
        // The picture's time is when it was taken.
        const qint64 pts = mediaTimeMicroseconds();
        auto captured = samples_.capture(*grabber_, configuration_.showsCursor,
                                         QSize(configuration_.width, configuration_.height), pts);
        if (captured.grab.outcome == XScreenGrabber::Outcome::failed) {
            grabber_.reset();
            sink_.streamDidStop(captured.grab.failure);
            return;
        }
        if (captured.sample)
            sink_.encodeFrame(*captured.sample);
        if (!halted_)
            scheduleNext();
    }

    // Ticks keep to a steady clock: one every 1/fps s from the start, a late one skipping the
    // slots it missed rather than crowding the next.
    void scheduleNext()
    {
        const double period = 1.0 / std::max(configuration_.fps, 1);
        const double now = mediaTime();
        const double next = start_ + (std::floor((now - start_) / period) + 1) * period;
        timer_.start(int(std::ceil((next - now) * 1000)));
    }

    CaptureSink& sink_;
    std::unique_ptr<XScreenGrabber> grabber_;
    CaptureStreamConfiguration configuration_;
    const double start_;
    QTimer timer_;
    SampleBuilder samples_;
    bool halted_ = false;
};

std::shared_ptr<X11CaptureStream> X11CaptureStream::start(CaptureSink& sink, const XScreenGrabber::Target& target,
                                                          const CaptureStreamConfiguration& configuration,
                                                          QString* error)
{
    std::shared_ptr<X11CaptureStream> stream(new X11CaptureStream(sink));
    const bool opened = stream->queue_.sync([&] {
        auto grabber = XScreenGrabber::open(target, error);
        if (grabber)
            stream->worker_ = std::make_unique<Worker>(sink, std::move(grabber), configuration);
        return stream->worker_ != nullptr;
    });
    if (!opened)
        return nullptr;
    stream->setSound(configuration.capturesAudio);
    return stream;
}

X11CaptureStream::X11CaptureStream(CaptureSink& sink)
    : sink_(sink)
    , queue_(QStringLiteral("kelvo.capture"))
{
}

X11CaptureStream::~X11CaptureStream() { stopCapture(); }

std::optional<QString> X11CaptureStream::updateConfiguration(const CaptureStreamConfiguration& configuration)
{
    const bool running = queue_.sync([&] {
        if (!worker_ || !worker_->isRunning())
            return false;
        worker_->configure(configuration);
        return true;
    });
    if (!running)
        return QStringLiteral("luồng chụp đã dừng");
    setSound(configuration.capturesAudio);
    return std::nullopt;
}

void X11CaptureStream::stopCapture()
{
    setSound(false);
    if (queue_.isCurrent()) {
        // Asked from inside a tick (an owner callback): the tick still has to return, so the
        // worker goes after it, also when this stream is destroyed meanwhile.
        if (worker_)
            worker_->halt();
        queue_.async([worker = std::shared_ptr<Worker>(std::move(worker_))] {});
        return;
    }
    queue_.sync([this] { worker_.reset(); });
}

void X11CaptureStream::setSound(bool on)
{
    QMutexLocker lock(&soundLock_);
    if (!on) {
        sound_.stop();
        return;
    }
    if (sound_.isRunning())
        return;
    CaptureSink& sink = sink_;
    const auto error = sound_.start([&sink](const float* samples, qint64 frames, qint64 pts) {
        AudioSampleBuffer buffer;
        buffer.pts = pts;
        buffer.frames = frames;
        buffer.buffers = {QByteArray(reinterpret_cast<const char*>(samples),
                                     qsizetype(frames) * PulseMonitorCapture::channels * qsizetype(sizeof(float)))};
        sink.appendSound(buffer);
    });
    if (error)
        streamLog(QStringLiteral("âm thanh: không thu được tiếng của máy (%1) — chỉ gửi hình").arg(*error));
}

} // namespace ryn
