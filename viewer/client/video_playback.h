#pragma once

#include "base/serial_queue.h"
#include "viewer/client/bo_dem_jitter.h"
#include "viewer/client/playback_schedule.h"
#include "viewer/client/video_sample.h"

#include <functional>
#include <memory>

namespace ryn {

class VideoDisplayLayer;

// Paces the received samples into the display layer. Each sample waits on the client's receive
// queue until its play time (`PlaybackSchedule`), then goes to the layer from there (flushing a
// failed layer first), so that a busy interface thread never holds a picture back from its
// decoding; `onShown` follows on the main thread. A play time that goes backwards
// passes over the samples still waiting: they are never shown, so the picture never runs
// backwards, but they go to the decoder at once, ahead of the newer sample, since the frames after
// them are predicted from them. Timed items hold the playback weakly, so nothing runs once it is
// gone.
class VideoPlayback {
public:
    // `queue`: the client's receive queue, on which `schedulePlayback` is called; it outlives
    // the playback.
    // `onShown`: called on the main thread after each sample handed to the layer.
    VideoPlayback(const SerialQueue& queue, std::function<void()> onShown);
    ~VideoPlayback();

    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;

    // Main thread. Without a layer (or once it is gone) samples are consumed and dropped. Once it
    // returns, the playback holds the layer before no more.
    void setDisplayLayer(std::weak_ptr<VideoDisplayLayer> layer);

    // On the queue: holds the sample of source time `source` (seconds) until its play time,
    // with the jitter buffer's mode and the arrival jitter as they are now.
    void schedulePlayback(double source, VideoSample sample, BoDemJitter::CheDo mode, double jitterMs);

    // The picture refresh, from any thread: no sample scheduled before it is shown, the next one
    // anchors the clock afresh, and the layer is flushed on the receive queue.
    void refresh();

    // A copy of the schedule's state, from any thread.
    PlaybackSchedule schedule() const;

private:
    struct Shared;

    const SerialQueue& queue_;
    std::shared_ptr<Shared> shared_;
};

} // namespace ryn
