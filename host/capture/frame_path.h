#pragma once

#include "base/thread_affinity.h"
#include "host/capture/capture_stream.h"
#include "host/capture/compressor.h"
#include "host/capture/picture_changes.h"
#include "host/capture/screen_activity.h"
#include "host/capture/screen_sample.h"

#include <QList>
#include <QRect>

#include <atomic>
#include <functional>
#include <optional>

namespace ryn {

// The screen encoder's frame path: for every picture the capture delivers, on the capture queue,
// whether it is encoded, skipped as static or left for the owner's back-pressure, and what changed
// since the picture last handed to the compressor. The capture delivers pictures only when the
// screen changes, so a picture left out asks for the next one by the time it may go, and a key
// frame due by time asks for a picture when it is due. The dirty-area history and the guest's
// input stamp are read and written from the server's thread too (ScreenActivity locks them).
class FramePath {
public:
    // What the path asks of the encoder it belongs to; all of it callable on the capture queue.
    class Owner {
    public:
        virtual ScreenEncoderConfig config() const = 0;
        // The owner cannot take a frame now (its send backlog).
        virtual bool shouldSkipFrame() = 0;
        // Asks the running capture for a picture in that many seconds.
        virtual void requestPicture(double afterSeconds) = 0;
        // The screen changed, or a screen still for long has its key frame due: a retune held back
        // for that may run.
        virtual void releaseHeldRetune() = 0;

    protected:
        ~Owner() = default;
    };
    // Seconds on the monotonic clock.
    using Clock = std::function<double()>;

    // On a screen still this long a held retune runs with the next key frame due by time: the key
    // frames at the new width soon make up for the rebuild (a width step down costs about 40 s of
    // the difference, docs/engine-settings.md).
    static constexpr double longStillScreenSeconds = 30.0;

    FramePath(Owner& owner, Compressor& compressor, Clock clock);

    // One picture of the running capture.
    void encodeFrame(ScreenSample& sample);
    // Hands a picture to the compressor with what changed since the one before (unknown when
    // absent); false when it was left out or refused.
    bool compress(const Picture& picture, const std::optional<QList<QRect>>& changedAreas);
    // From any thread.
    // Releases a retune held back for the screen's next change when the picture changed.
    void recordDirtyFraction(double fraction);
    // The dirty fractions of the recent pictures, oldest first; a single 0 for a still screen.
    QList<double> vungDoiGanNhat() const { return activity_.vungDoiGanNhat(clock_()); }
    // The guest sent interactive input now.
    void stampInteraction() { activity_.stampInteraction(clock_()); }
    bool stillFor(double seconds) const { return activity_.stillFor(seconds, clock_()); }
    // Pictures skipped as static.
    qint64 soKhungBoViTinh() const { return soKhungBoViTinh_; }

private:
    // Adds what changed in the sample to what changed since the picture last handed over.
    void noteChanges(const ScreenSample& sample, const ScreenEncoderConfig& running);
    bool isStatic(double fraction, double now, const ScreenEncoderConfig& running) const;
    // Whether the picture goes on to the compressor; otherwise, when it should still go, the
    // capture is asked for another.
    bool passes(ScreenSample& sample, const ScreenEncoderConfig& running, double now);
    // A picture then for the key frame due by time, when nothing else brings one before.
    void requestKeyFramePicture(qint64 pts, const ScreenEncoderConfig& running);

    Owner& owner_;
    Compressor& compressor_;
    const Clock clock_;

    // The capture queue's own: what changed since the picture last handed to the compressor, and
    // whether the pictures are made grey.
    PictureChanges changes_;
    bool greyPictures_ = false;
    const ThreadAffinity capture_{CaptureStream::queueLabel};

    ScreenActivity activity_;
    std::atomic<qint64> soKhungBoViTinh_ = 0;
};

} // namespace ryn
