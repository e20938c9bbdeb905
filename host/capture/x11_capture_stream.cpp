#include "host/capture/x11_capture_stream.h"

#include "base/media_time.h"
#include "host/capture/sample_builder.h"
#include "base/stream_log.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace ryn {

// The capture's work on its queue: the grabber with its X connection, the watch on that
// connection's events, and the samples it makes. A picture is taken when the events tell of a
// change, or when one was asked for, as the frame rate allows (`spend`).
class X11CaptureStream::Worker {
public:
    Worker(CaptureSink& sink, std::unique_ptr<XScreenGrabber> grabber,
           const CaptureStreamConfiguration& configuration)
        : sink_(sink)
        , grabber_(std::move(grabber))
        , configuration_(configuration)
        , events_(grabber_->socket(), QSocketNotifier::Read)
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.callOnTimeout([this] { capture(); });
        QObject::connect(&events_, &QSocketNotifier::activated, [this] { readEvents(); });
        // The first picture shows the whole screen.
        changed_ = true;
        schedule();
    }

    bool isRunning() const { return grabber_ != nullptr && !halted_; }

    // Captures no more; for a stop that comes from inside a capture, which still has to return.
    void halt()
    {
        halted_ = true;
        timer_.stop();
        events_.setEnabled(false);
    }

    void configure(const CaptureStreamConfiguration& configuration)
    {
        if (configuration.showsCursor != configuration_.showsCursor || configuration.width != configuration_.width
            || configuration.height != configuration_.height)
            grabber_->invalidate();
        configuration_ = configuration;
        samples_.forget();
        changed_ = true;
        schedule();
    }

    void request(double afterSeconds)
    {
        const double at = mediaTime() + std::max(afterSeconds, 0.0);
        wantedAt_ = std::min(wantedAt_.value_or(at), at);
        schedule();
    }

private:
    double interval() const { return 1.0 / std::max(configuration_.fps, 1); }

    // Pictures are paced by credit, which grows with time a twentieth faster than the frame rate,
    // up to two pictures; each picture spends one, and none comes sooner than three quarters of an
    // interval after the one before. A steady change at the frame rate or slower is so taken a
    // settle after each drawing whatever the timer's lateness on a busy machine (credit that grew
    // only as fast as a change at the frame rate spends it would keep every picture as late after
    // its drawing as the first one happened to be), and when one drawing or picture is held up,
    // the time it lost is credited to the next ones, which catch up with the drawings instead of
    // staying behind. A burst of changes comes at about the frame rate, and a change after a pause
    // is taken at once.
    double creditAt(double time) const
    {
        return spentAt_ ? std::min(creditLimit, credit_ + (time - *spentAt_) / interval() * creditGrowth)
                        : creditLimit;
    }
    // When the credit will have grown to a picture.
    double earliest() const
    {
        if (!spentAt_)
            return std::numeric_limits<double>::lowest();
        return *spentAt_ + std::max(std::max(1.0 - credit_, 0.0) / creditGrowth, leastSpacing) * interval();
    }
    void spend(double taken)
    {
        credit_ = creditAt(taken) - 1;
        spentAt_ = taken;
    }

    void readEvents()
    {
        if (!isRunning())
            return;
        QString failure;
        const XScreenGrabber::Watch watch = grabber_->watch(configuration_.showsCursor, &failure);
        if (watch == XScreenGrabber::Watch::failed) {
            fail(failure);
            return;
        }
        if (!changed_ && watch == XScreenGrabber::Watch::changed) {
            changed_ = true;
            changedAt_ = mediaTime();
        }
        schedule();
    }

    // The timer goes off when the next picture is due: for a change, once it has settled and the
    // frame interval has ended; at the asked time for a request; it is off while nothing is due.
    void schedule()
    {
        if (!isRunning())
            return;
        const double soonest = earliest();
        std::optional<double> due;
        if (changed_)
            due = std::max(soonest, changedAt_ + settleSeconds);
        // An asked picture keeps the frame interval too: one asked again and again at once (a key
        // frame due while the compressor is full) would otherwise be taken in a tight loop.
        if (wantedAt_) {
            const double asked = std::max(*wantedAt_, soonest);
            due = due ? std::min(*due, asked) : asked;
        }
        if (!due) {
            timer_.stop();
            return;
        }
        const double wait = std::max(*due - mediaTime(), 0.0);
        timer_.start(std::chrono::milliseconds(qint64(std::ceil(wait * 1000))));
    }

    void capture()
    {
        // The picture's time is when it was taken.
        const double now = mediaTime();
        // Any picture taken answers a request: one taken sooner, for a change, takes its place, and
        // a request still standing would take another just before the next change is drawn, and
        // hold that change back a frame interval.
        const bool asked = wantedAt_ && *wantedAt_ <= now;
        wantedAt_.reset();
        changed_ = false;
        spend(now);
        auto captured = samples_.capture(*grabber_, configuration_.showsCursor,
                                         QSize(configuration_.width, configuration_.height),
                                         qint64(std::llround(now * 1e6)), asked);
        if (captured.grab.outcome == XScreenGrabber::Outcome::failed) {
            fail(captured.grab.failure);
            return;
        }
        if (captured.sample)
            sink_.encodeFrame(*captured.sample);
        // The grab's replies may have brought events along, which the socket will not tell of.
        readEvents();
    }

    void fail(const QString& failure)
    {
        events_.setEnabled(false);
        timer_.stop();
        grabber_.reset();
        sink_.streamDidStop(failure);
    }

    CaptureSink& sink_;
    std::unique_ptr<XScreenGrabber> grabber_;
    CaptureStreamConfiguration configuration_;
    QSocketNotifier events_;
    QTimer timer_;
    SampleBuilder samples_;
    // An application draws a change in several requests, which the X server carries out one by
    // one: the picture waits this long after the first of them, so as not to show it half drawn
    // and bring the rest a frame interval later.
    static constexpr double settleSeconds = 0.002;
    // The most credit, in pictures, and the least time between two pictures, in intervals.
    static constexpr double creditLimit = 2;
    static constexpr double leastSpacing = 0.75;
    // How much faster than the frame rate the credit grows.
    static constexpr double creditGrowth = 1.05;

    // Something changed since the last picture was taken, first seen then.
    bool changed_ = false;
    double changedAt_ = 0;
    // A picture is wanted by then, changed or not, unless one is taken before.
    std::optional<double> wantedAt_;
    // Pictures' worth of credit left when the last picture was taken; none before the first.
    double credit_ = creditLimit;
    std::optional<double> spentAt_;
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
    , queue_(QString(queueLabel))
{
}

X11CaptureStream::~X11CaptureStream() { stopCapture(); }

void X11CaptureStream::requestPicture(double afterSeconds)
{
    if (queue_.isCurrent()) {
        if (worker_ && worker_->isRunning())
            worker_->request(afterSeconds);
        return;
    }
    queue_.async([stream = weak_from_this(), afterSeconds] {
        if (const auto alive = stream.lock())
            alive->requestPicture(afterSeconds);
    });
}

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
