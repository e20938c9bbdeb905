#include "viewer/client/video_player.h"

#include "base/media_time.h"

namespace ryn {

VideoPlayer::VideoPlayer(const SerialQueue& queue, std::function<void()> onShown)
    : playback_(queue, std::move(onShown))
    , statsLine_(mediaTime())
{
}

void VideoPlayer::parameters(const QByteArray& payload) { reception_.handleParameters(payload); }

void VideoPlayer::frame(const QByteArray& payload)
{
    const double now = mediaTime();
    auto received = reception_.handleFrame(payload, now);
    if (!received)
        return;
    statsLine_.countFrame();
    ++khungTrongCuaSo_;
    lastFrameAt_ = now;
    playback_.schedulePlayback(received->source, std::move(received->sample), cheDoMuot_,
                               reception_.jitter().jitterMs);
}

void VideoPlayer::refresh() { playback_.refresh(); }

void VideoPlayer::reset() { reception_.clear(); }

} // namespace ryn
