#pragma once

#include "base/callback_set.h"
#include "base/media_time.h"
#include "base/thread_affinity.h"
#include "host/capture/audio_encoder.h"
#include "host/capture/capture_lifecycle.h"
#include "host/capture/capture_sink.h"
#include "host/capture/capture_source.h"
#include "host/capture/compressor.h"
#include "host/capture/frame_path.h"
#include "host/capture/key_frame_request.h"
#include "host/capture/screen_encoder_config.h"
#include "host/capture/serial_gate.h"
#include "platform/codec/compression_session.h"

#include <QFuture>
#include <QList>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

namespace ryn {

// The host's media pipeline for one guest session: a capture of one display or one application's
// window, compressed to H.264 or HEVC, and the captured sound through its AudioEncoder. The stream
// server owns one encoder for the life of its guest-session object, installs the callbacks, and
// drives rebuilds, retuning, key frames and repairs. It does three jobs, each on its own threads
// with its own lock: the capture lifecycle (starts and retunes on the gate's thread, stops from any
// thread), the frame path (on the capture queue) and the compressor with its repair (pictures in
// from the capture queue, frames out on the compressor's thread). Callbacks run on the thread of
// their event and never under one of the encoder's locks. A callback must not destroy the encoder,
// whose work it runs inside: the owner hops to its own queue for that.
class ScreenEncoder final : public CaptureSink, private CaptureLifecycle::Owner, private FramePath::Owner {
public:
    using Config = ScreenEncoderConfig;
    using FrameHandler = Compressor::FrameHandler;
    using ParametersHandler = Compressor::ParametersHandler;
    using ErrorHandler = std::function<void(const UserText& text)>;
    using SkipPredicate = std::function<bool()>;
    // Seconds on the monotonic clock (mediaTime); tests pass their own.
    using Clock = std::function<double()>;
    using RetuneTiming = CaptureLifecycle::RetuneTiming;
    // What follows a capture operation, told whether it ran: on the gate's thread inside the
    // operation's own task (SerialGate::Then). The futures are for waiting only: a continuation
    // attached to one from another thread races the gate's thread finishing it.
    using Then = CaptureLifecycle::Then;

    static constexpr int inFlightLimit = Compressor::inFlightLimit;
    // A screen whose last change is older than this counts as still.
    static constexpr double stillScreenSeconds = 1.0;

    // `ownerQueue` is the queue its owner drives it from: the rate is set there.
    explicit ScreenEncoder(CaptureSource* capture = nullptr,
                           CompressionSession::Opener openSession = CompressionSession::open,
                           Clock clock = mediaTime, QLatin1String ownerQueue = ThreadAffinity::mainThread);
    ~ScreenEncoder() override;

    ScreenEncoder(const ScreenEncoder&) = delete;
    ScreenEncoder& operator=(const ScreenEncoder&) = delete;

    // Owner callbacks; an absent one drops its event.
    void setOnFrame(FrameHandler handler) { compressor_.setOnFrame(std::move(handler)); }
    void setOnParameters(ParametersHandler handler) { compressor_.setOnParameters(std::move(handler)); }
    void setOnError(ErrorHandler handler);
    void setShouldSkipFrame(SkipPredicate predicate);

    // The next frame is a key frame. Asked from any thread; the capture queue clears it once one is
    // sent. Asking for one has the capture deliver a picture even when nothing on the screen changes.
    void requestKeyFrame() { compressor_.requestKeyFrame(); }

    Config config() const override { return lifecycle_.config(); }
    QSize outputSize() const { return lifecycle_.outputSize(); }
    QList<quint32> displayIDs() const { return lifecycle_.displayIDs(); }
    qint64 currentDisplayIndex() const { return lifecycle_.currentDisplayIndex(); }
    bool hasStream() const { return lifecycle_.hasStream(); }
    bool hasSession() const { return compressor_.hasSession(); }
    SerialGate& gate() { return lifecycle_.gate(); }
    const SerialGate& gate() const { return lifecycle_.gate(); }
    AudioEncoder& audio() { return lifecycle_.audio(); }

    // True while a stream and a session run on a whole display with the same width, fps, key-frame
    // interval, codec, grey scale and cursor embedding (the bit rate, idle rate and sound may differ).
    bool matchesRunningConfig(const Config& wanted) const { return lifecycle_.matchesRunningConfig(wanted); }

    // Retunes the running pipeline in place; false means the caller must rebuild. Runs on the gate.
    bool reconfigure(const Config& wanted) { return lifecycle_.reconfigure(wanted); }

    // Queues a full (re)start of capture on the gate; the future finishes when it and `then` have
    // run. A start still queued when `stop` runs is abandoned, and one running while `stop` runs is
    // undone.
    QFuture<void> rebuildCapture(std::optional<quint32> displayID, const Config& wanted, const QString& reason,
                                 Then then = {})
    {
        return lifecycle_.rebuildCapture(displayID, wanted, reason, std::move(then));
    }
    // On a screen still for `stillScreenSeconds` a retune `whenScreenChanges` waits for the next
    // changed picture: a still screen needs no new encoder and no key frame until something changes
    // on it. On a screen still for long it runs with the next key frame due by time
    // (FramePath::longStillScreenSeconds).
    //
    // One gate operation that brings the running pipeline to `wanted()` (read when it runs, so
    // that of two quick changes the later wins): in place when it can, else by restarting capture
    // on the display captured now. True when it ran; false when the gate was closed, the encoder
    // stopped since, or a later retune held back for the screen's next change took its place.
    QFuture<bool> retune(std::function<Config()> wanted, const QString& restartReason,
                         RetuneTiming timing = RetuneTiming::now, Then then = {})
    {
        return lifecycle_.retune(std::move(wanted), restartReason, timing, std::move(then));
    }
    // Rebuilds on the display at `index`, unless it is outside the list or already captured: then
    // `then` hears false at once, on the caller's thread.
    QFuture<void> selectDisplay(qint64 index, Then then = {}) { return lifecycle_.selectDisplay(index, std::move(then)); }
    // Captures the largest window of that application (by its application id) from the next start
    // on, or the whole display again for none, and rebuilds on the current display.
    QFuture<void> focusApp(const std::optional<QString>& applicationID, Then then = {})
    {
        return lifecycle_.focusApp(applicationID, std::move(then));
    }
    // Back to the whole display without a rebuild.
    void clearWindowCapture() { lifecycle_.clearWindowCapture(); }
    std::optional<QString> focusedApp() const { return lifecycle_.focusedApp(); }
    // The captured window's frame on the desktop, re-read at most every 0.1 s; nothing while a
    // display is captured. Callable from any thread.
    std::optional<QRect> currentWindowFrame() { return lifecycle_.currentWindowFrame(); }

    // Tears the pipeline down; configuration, displays, LTR state, parameter sets and callbacks stay.
    void stop() { lifecycle_.stop(); }

    // Compression.
    // A live change of the rate, on the owner's queue, the link's and the frames' own within it,
    // told together; nothing without a session. Frames are sized so that none takes the link longer
    // than half a second: a rate held below what the link carries, for a still screen, does not make
    // its key frames coarse (EncoderRate). Within that the encoders keep their constant quality.
    void setRate(const EncoderRate& rate);
    // Grey pictures from the next frame on; the frame path applies it, so nothing is rebuilt.
    void setGrayscale(bool grey) { lifecycle_.setGrayscale(grey); }
    QByteArray parameterSets() const { return compressor_.parameterSets(); }
    bool canRecoverWithLTR() const { return compressor_.canRecoverWithLTR(); }
    // The viewer holds the frames up to `pts`: it said so, or they went to a connection that
    // delivers in order.
    void acknowledgeLTR(quint64 pts) { compressor_.acknowledgeLTR(pts); }
    // The frame of `pts` never reached the viewer: no frame from it on can serve a repair, and the
    // viewer's picture is repaired at once (requestRepair).
    void frameLost(quint64 pts) { compressor_.frameLost(pts); }
    // The next frame repairs the viewer's picture: from an acknowledged reference still kept, else
    // as a key frame.
    void requestRepair() { compressor_.requestRepair(); }
    // The viewer asks for a picture: after 3 s without one, when its user refreshes (which starts
    // its decoder afresh), or as it starts. A key frame still inside the compressor answers it: it
    // leaves after the ask came, so it reaches the viewer after whatever the viewer did before
    // asking. On a still screen the viewer's 3 s and the 4 s key frame meet, and each made a whole
    // picture of its own milliseconds apart.
    void viewerAskedForPicture() { compressor_.viewerAskedForPicture(); }
    void resetLTR() { compressor_.resetLTR(); }
    // How many key frames have been submitted or come out so far, each counted once: one who asks
    // for a key frame after a change can tell whether one has gone since.
    quint64 keyFramesSeen() const { return compressor_.keyFramesSeen(); }
    // The next frame repairs from an acknowledged reference instead of being a key frame; asking
    // for one asks the capture for a picture.
    bool wantLTRRefresh() const { return compressor_.wantLTRRefresh(); }
    void setWantLTRRefresh(bool want) { compressor_.setWantLTRRefresh(want); }

    // The frame path, on the capture queue: decides whether a captured picture is encoded, skipped
    // as static or dropped, and hands the chosen ones to the compressor.
    void encodeFrame(ScreenSample& sample) override { framePath_.encodeFrame(sample); }
    // Captured sound, for the audio encoder.
    void appendSound(const AudioSampleBuffer& buffer) override { lifecycle_.audio().append(buffer); }
    // The running stream ended by itself; the owner decides what follows.
    void streamDidStop(const QString& description) override;
    // Releases a retune held back for the screen's next change when the picture changed.
    void recordDirtyFraction(double fraction) { framePath_.recordDirtyFraction(fraction); }
    // The dirty fractions of the recent pictures, oldest first; a single 0 for a still screen.
    QList<double> vungDoiGanNhat() const { return framePath_.vungDoiGanNhat(); }
    // The guest sent interactive input now.
    void stampInteraction() { framePath_.stampInteraction(); }

    // Hands one picture to the compressor with the pending key-frame, repair and acknowledgement
    // requests, and where it differs from the picture handed over before (unknown when absent);
    // false when it was left out or refused. Runs on the capture queue.
    bool compressFrame(const Picture& picture, const std::optional<QList<QRect>>& changedAreas = std::nullopt)
    {
        return framePath_.compress(picture, changedAreas);
    }

    // Frames skipped as static, dropped while the compressor was busy, refused by it, and inside it now.
    qint64 soKhungBoViTinh() const { return framePath_.soKhungBoViTinh(); }
    qint64 soKhungBoViNenBan() const { return compressor_.soKhungBoViNenBan(); }
    qint64 soLanNenTruot() const { return compressor_.soLanNenTruot(); }
    qint64 khungDangNen() const { return compressor_.khungDangNen(); }

private:
    struct Callbacks {
        ErrorHandler onError;
        SkipPredicate shouldSkipFrame;
    };

    // CaptureLifecycle::Owner.
    CaptureSink& sink() override { return *this; }
    void reportError(const UserText& text) override;
    bool screenStill() const override { return framePath_.stillFor(stillScreenSeconds); }
    // FramePath::Owner, with config().
    bool shouldSkipFrame() override;
    void requestPicture(double afterSeconds) override { lifecycle_.requestPicture(afterSeconds); }
    void releaseHeldRetune() override { lifecycle_.gate().releaseHeld(); }

    CallbackSet<Callbacks> callbacks_;

    // In this order: the lifecycle's last stop reaches the other two.
    Compressor compressor_;
    FramePath framePath_;
    CaptureLifecycle lifecycle_;
};

} // namespace ryn
