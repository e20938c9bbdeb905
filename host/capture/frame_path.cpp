#include "host/capture/frame_path.h"

#include <algorithm>
#include <cstring>

namespace ryn {

FramePath::FramePath(Owner& owner, Compressor& compressor, Clock clock)
    : owner_(owner)
    , compressor_(compressor)
    , clock_(std::move(clock))
{
}

void FramePath::encodeFrame(ScreenSample& sample)
{
    Q_ASSERT(capture_.isCurrent());
    if (!sample.picture.luma || !compressor_.hasSession())
        return;
    const ScreenEncoderConfig running = owner_.config();
    noteChanges(sample, running);
    if (passes(sample, running, clock_()) && compress(sample.picture, changes_.sinceHandedOver()))
        changes_.handedOver();
    requestKeyFramePicture(sample.picture.pts, running);
}

bool FramePath::compress(const Picture& picture, const std::optional<QList<QRect>>& changedAreas)
{
    Q_ASSERT(capture_.isCurrent());
    const std::optional<Compressor::Submitted> submitted = compressor_.compress(picture, changedAreas, owner_.config());
    if (!submitted)
        return false;
    if (submitted->keyFrameByTime && stillFor(longStillScreenSeconds))
        owner_.releaseHeldRetune();
    return true;
}

void FramePath::noteChanges(const ScreenSample& sample, const ScreenEncoderConfig& running)
{
    const bool complete = !sample.info || sample.info->status == 0;
    changes_.add(complete ? sample.changedSamples : std::nullopt);
    // Turning grey, or back, changes the colour of every block; the frame path greys the picture.
    const bool grey = running.grayscale && sample.writableChroma;
    if (std::exchange(greyPictures_, grey) != grey)
        changes_.forget();
}

bool FramePath::passes(ScreenSample& sample, const ScreenEncoderConfig& running, double now)
{
    const double frameInterval = 1.0 / double(std::max<qint64>(running.fps, 1));
    if (!compressor_.keyFrameWanted() && owner_.shouldSkipFrame()) {
        // The owner cannot take it now; the picture is offered again, as it is then.
        owner_.requestPicture(frameInterval);
        return false;
    }
    if (running.grayscale && sample.writableChroma) {
        std::memset(sample.writableChroma, 0x80,
                    size_t(sample.picture.chromaStride) * size_t((sample.picture.height + 1) / 2));
        if (sample.generation)
            *sample.generation = 0;
    }
    if (sample.info) {
        if (sample.info->status != 0)
            return false;
        recordDirtyFraction(ScreenActivity::dirtyFraction(*sample.info, sample.picture));
        // Still is what changed since the picture last handed over, not since the one before: a
        // picture the compressor had no room for leaves its change to the one it owes, which,
        // taken once there is room, may bring nothing new of its own.
        const double unsent = ScreenActivity::dirtyFraction(FrameInfo{0, changes_.sinceHandedOver()}, sample.picture);
        if (isStatic(unsent, now, running)) {
            ++soKhungBoViTinh_;
            // A small change still goes out, at the idle rate.
            if (unsent > 0)
                owner_.requestPicture(activity_.untilIdleFrame(now, running.idleFps));
            return false;
        }
    } else {
        recordDirtyFraction(1.0);
    }
    activity_.markEncoded(now);
    return true;
}

// A pending key frame, repair or sharpening always goes out.
bool FramePath::isStatic(double fraction, double now, const ScreenEncoderConfig& running) const
{
    return !compressor_.keyFrameWanted() && !compressor_.wantLTRRefresh() && !compressor_.sharpening()
        && activity_.isStatic(fraction, now, running.idleFps);
}

// The compressor puts a key frame on the first picture past the interval; on a screen where
// nothing changes that picture is the last one, delivered again.
void FramePath::requestKeyFramePicture(qint64 pts, const ScreenEncoderConfig& running)
{
    const std::optional<qint64> last = compressor_.lastKeyFramePts();
    if (!last)
        return;
    const qint64 due = *last + std::max<qint64>(running.keyframeIntervalSeconds, 1) * 1000000;
    owner_.requestPicture(double(due - pts) / 1e6);
}

// A retune held back for the screen's next change runs now that it has changed.
void FramePath::recordDirtyFraction(double fraction)
{
    activity_.recordDirtyFraction(fraction, clock_());
    if (fraction >= ScreenActivity::staticThreshold)
        owner_.releaseHeldRetune();
}

} // namespace ryn
