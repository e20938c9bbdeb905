#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace ryn {

// Captures what the default output plays, through the monitor of PulseAudio's default sink, as
// 48 kHz stereo 32-bit float. Blocks arrive on PulseAudio's own thread, named after the capture's
// sound queue. Stopping never waits on the sound server: a suspended or stuck server cannot hold up
// a capture rebuild.
class PulseMonitorCapture {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    // Interleaved frames, their count, and the monotonic time (microseconds, mediaTime's clock) of
    // the first of them.
    using BlockHandler = std::function<void(const float* interleaved, qint64 frames, qint64 pts)>;

    PulseMonitorCapture() = default;
    ~PulseMonitorCapture();

    PulseMonitorCapture(const PulseMonitorCapture&) = delete;
    PulseMonitorCapture& operator=(const PulseMonitorCapture&) = delete;

    // Connects to the user's sound server (PULSE_SERVER or the default) and starts recording; the
    // error text when that fails within the time limit. A running capture is stopped first.
    std::optional<QString> start(BlockHandler handler, std::chrono::milliseconds timeLimit = std::chrono::seconds(5));
    // After it returns the handler is not called again.
    void stop();
    bool isRunning() const { return stream_ != nullptr; }

private:
    static void readable(pa_stream* stream, size_t bytes, void* self);
    static void stateChanged(pa_context* context, void* self);
    static void streamStateChanged(pa_stream* stream, void* self);
    std::optional<QString> connect(std::chrono::milliseconds timeLimit);
    void waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeLimit);

    BlockHandler handler_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
};

} // namespace ryn
