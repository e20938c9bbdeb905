/*
 * Joins reception and playback: a frame payload that the reception turns into a sample is
 * scheduled at its capture time with the current jitter and mode; the client gets back the newest
 * pts and jitter.
 */
#include "viewer/client/video_player.h"

#include "base/media_time.h"

namespace ryn {

VideoPlayer::VideoPlayer(const SerialQueue& queue, std::function<void()> onShown)
    : playback_(queue, std::move(onShown))
{
}

void VideoPlayer::parameters(const QByteArray& payload) { reception_.handleParameters(payload); }

std::optional<VideoReceiver::Arrival> VideoPlayer::frame(const QByteArray& payload)
{
    auto received = reception_.handleFrame(payload, mediaTime());
    // A payload the reception does not turn into a sample is neither scheduled nor reported.
    if (!received)
        return std::nullopt;
    const double jitterMs = reception_.jitter().jitterMs;
    const double source = received->capturedAt;
    playback_.schedulePlayback(source, std::move(*received), cheDoMuot_, jitterMs);
    return Arrival{reception_.ptsMoiNhat(), jitterMs};
}

void VideoPlayer::refresh() { playback_.refresh(); }

void VideoPlayer::reset() { reception_.clear(); }

} // namespace ryn
