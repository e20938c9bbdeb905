/*
 * Works out each frame's play time from the jitter delay and the playback clock. The generation
 * goes up when a play time moves backwards or the picture is refreshed.
 */
#include "viewer/client/playback_schedule.h"

#include "base/stream_log.h"

namespace ryn {

PlaybackSchedule::Slot PlaybackSchedule::next(double source, double now, BoDemJitter::CheDo mode, double jitterMs)
{
    // The previous held state feeds the delay choice, which gives the hysteresis.
    const double delay = BoDemJitter::delay(mode, dangDemJitter, jitterMs);
    dangDemJitter = delay > 0;
    const double playAt = dongHoPhat.playTime(source, now, delay);
    // For example, a previous play time of 1.1 and a new one of 1.06 is a 40 ms step back: the
    // generation goes up and a log line is written.
    if (mocPhatTruoc && playAt < *mocPhatTruoc) {
        ++theHeDem;
        ++soLanBoHangDoiPhat;
        const auto stepBackMs = qint64((*mocPhatTruoc - playAt) * 1000);
        streamLog(QStringLiteral("bỏ hàng đợi phát lần %1 (mốc lùi %2 ms)").arg(soLanBoHangDoiPhat).arg(stepBackMs));
    }
    mocPhatTruoc = playAt;
    return {playAt, theHeDem};
}

void PlaybackSchedule::refresh()
{
    // Clearing the previous play time means the next frame cannot count as a step back.
    dongHoPhat.reset();
    ++theHeDem;
    mocPhatTruoc.reset();
}

} // namespace ryn
