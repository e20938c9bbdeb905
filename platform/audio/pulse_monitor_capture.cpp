/*
 * Records the default sink's monitor through a PulseAudio threaded main loop. `start` creates and
 * starts the loop, then runs `connect` under the loop's lock. `connect` brings up the context,
 * then the recording stream, and waits in `waitUntil` for each one to settle. The state callbacks
 * signal the loop to wake that wait. `readable` runs on the loop's thread and passes each block to
 * the handler. `stop` detaches the callbacks, releases the stream and context, and frees the loop;
 * it is also the cleanup path for every failure.
 */
#include "platform/audio/pulse_monitor_capture.h"

#include "base/media_time.h"

#include <pulse/pulseaudio.h>

namespace ryn {

namespace {

// One frame holds 2 float samples, so it is 8 bytes.
constexpr size_t frameBytes = sizeof(float) * PulseMonitorCapture::channels;
// Blocks of 10 ms keep the sound close behind the picture.
constexpr uint32_t fragmentBytes = PulseMonitorCapture::sampleRate / 100 * frameBytes;

QString pulseError(pa_context* context)
{
    return QStringLiteral("PulseAudio: ") + QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

} // namespace

PulseMonitorCapture::~PulseMonitorCapture() { stop(); }

std::optional<QString> PulseMonitorCapture::start(BlockHandler handler, std::chrono::milliseconds timeLimit)
{
    // Stopping first means a second `start` never leaks the loop, context or stream of the first.
    stop();
    handler_ = std::move(handler);
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return QStringLiteral("PulseAudio: no main loop");
    pa_threaded_mainloop_set_name(loop_, "kelvo.capture.audio");
    if (pa_threaded_mainloop_start(loop_) < 0) {
        stop();
        return QStringLiteral("PulseAudio: no main loop thread");
    }
    // The lock is held so the loop thread cannot run callbacks while the context and stream are
    // being set up.
    pa_threaded_mainloop_lock(loop_);
    const auto error = connect(timeLimit);
    pa_threaded_mainloop_unlock(loop_);
    if (error)
        stop();
    return error;
}

// Runs with the loop locked.
std::optional<QString> PulseMonitorCapture::connect(std::chrono::milliseconds timeLimit)
{
    // Waits for a context or stream to become ready or fail.
    const auto settle = [&](auto state, auto ready, auto good, const char* silence) -> std::optional<QString> {
        // The wait ends when the object is ready, when it reaches a failed state, or when the time
        // limit passes.
        waitUntil([&] { return state() == ready || !good(state()); }, timeLimit);
        if (state() == ready)
            return std::nullopt;
        // If the state is still good, the time ran out, so the message names the timeout;
        // otherwise the server's own error is reported.
        return good(state()) ? QStringLiteral("PulseAudio: ") + QLatin1String(silence) : pulseError(context_);
    };

    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Ryn");
    if (!context_)
        return QStringLiteral("PulseAudio: no context");
    pa_context_set_state_callback(context_, &PulseMonitorCapture::stateChanged, this);
    // With PA_CONTEXT_NOAUTOSPAWN a missing server is reported as an error instead of being
    // started.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return pulseError(context_);
    if (auto error = settle([this] { return pa_context_get_state(context_); }, PA_CONTEXT_READY, PA_CONTEXT_IS_GOOD,
                            "no answer from the sound server"))
        return error;

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(sampleRate), uint8_t(channels)};
    stream_ = pa_stream_new(context_, "Ryn screen sound", &spec, nullptr);
    if (!stream_)
        return pulseError(context_);
    pa_stream_set_state_callback(stream_, &PulseMonitorCapture::streamStateChanged, this);
    pa_stream_set_read_callback(stream_, &PulseMonitorCapture::readable, this);
    // Every field left at −1 uses the server default; only the fragment size is set, and
    // PA_STREAM_ADJUST_LATENCY lets the server use it to size the latency.
    const pa_buffer_attr attributes{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), fragmentBytes};
    // "@DEFAULT_MONITOR@" records the monitor source of the default sink, which carries what the
    // output plays.
    if (pa_stream_connect_record(stream_, "@DEFAULT_MONITOR@", &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
        return pulseError(context_);
    return settle([this] { return pa_stream_get_state(stream_); }, PA_STREAM_READY, PA_STREAM_IS_GOOD,
                  "the recording did not start");
}

// Waits, with the loop locked, until `done` holds or the time limit passes.
void PulseMonitorCapture::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeLimit)
{
    // `wait` lives on the stack, which works only because the timer is freed before this function
    // returns.
    struct Wait {
        pa_threaded_mainloop* loop;
        bool expired = false;
    } wait{loop_};
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(timeLimit).count()),
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* w = static_cast<Wait*>(data);
            w->expired = true;
            pa_threaded_mainloop_signal(w->loop, 0);
        },
        &wait);
    // `pa_threaded_mainloop_wait` releases the lock while it sleeps and is woken by any signal.
    // The condition is therefore checked again after every wake, whether it came from a state
    // callback or from the timer.
    while (!done() && !wait.expired)
        pa_threaded_mainloop_wait(loop_);
    if (timer)
        pa_threaded_mainloop_get_api(loop_)->time_free(timer);
}

void PulseMonitorCapture::stop()
{
    if (!loop_)
        return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
        // Both callbacks are cleared before disconnecting, so neither the handler nor a signal can
        // run after this point.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    // The loop is stopped only after the unlock, because PulseAudio forbids stopping the threaded
    // loop with its lock held.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

void PulseMonitorCapture::stateChanged(pa_context*, void* self)
{
    // This wakes the caller blocked in `waitUntil`, which then reads the new context state.
    pa_threaded_mainloop_signal(static_cast<PulseMonitorCapture*>(self)->loop_, 0);
}

void PulseMonitorCapture::streamStateChanged(pa_stream*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseMonitorCapture*>(self)->loop_, 0);
}

void PulseMonitorCapture::readable(pa_stream* stream, size_t, void* self)
{
    auto* capture = static_cast<PulseMonitorCapture*>(self);
    const void* data = nullptr;
    size_t bytes = 0;
    // Each readable fragment is peeked and then dropped until nothing is left. A zero-byte peek
    // means the buffer is empty.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // A hole (no data) is a gap in the recording, not silence to send.
        if (data && capture->handler_) {
            const qint64 frames = qint64(bytes / frameBytes);
            capture->handler_(static_cast<const float*>(data), frames,
                              mediaTimeMicroseconds() - frames * 1000000 / sampleRate);
        }
        // A hole has to be dropped too; otherwise the stream would never move past it.
        pa_stream_drop(stream);
    }
}

} // namespace ryn
