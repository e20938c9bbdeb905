#pragma once

#include "base/serial_queue.h"
#include "viewer/client/bo_dem_jitter.h"
#include "viewer/client/video_playback.h"
#include "viewer/client/video_receiver.h"
#include "viewer/client/video_reception.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>

namespace ryn {

class VideoDisplayLayer;

// The viewer's video behind the stream client: the host's `parameters` and `frame` payloads in,
// paced samples into the display layer out. Each frame that becomes a sample tells the client its
// time and the arrival jitter, for the client's reports.
class VideoPlayer : public VideoReceiver {
public:
    // `queue`: the client's receive queue, where the payloads arrive and frames wait; it outlives
    // the player. `onShown`: main thread, after each sample handed to the layer.
    VideoPlayer(const SerialQueue& queue, std::function<void()> onShown);

    // Receive queue.
    void parameters(const QByteArray& payload) override;
    std::optional<Arrival> frame(const QByteArray& payload) override;
    // The picture refresh: frames waiting are dropped, the clock anchors afresh, the layer is
    // flushed.
    void refresh() override;
    // The session ended: the stream's parameter sets and format are forgotten.
    void reset() override;

    // Main thread: the window's layer; without one frames are consumed and dropped.
    void setDisplayLayer(std::weak_ptr<VideoDisplayLayer> layer) { playback_.setDisplayLayer(std::move(layer)); }
    // Any thread: the jitter buffer's mode for the frames that follow.
    void setCheDoMuot(BoDemJitter::CheDo cheDo) { cheDoMuot_ = cheDo; }

    // Receive queue.
    const VideoReception& reception() const { return reception_; }

    // Any thread.
    const VideoPlayback& playback() const { return playback_; }

private:
    VideoReception reception_;
    VideoPlayback playback_;
    std::atomic<BoDemJitter::CheDo> cheDoMuot_{BoDemJitter::CheDo::tuDong};
};

} // namespace ryn
