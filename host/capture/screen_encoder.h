#pragma once

#include "base/media_time.h"
#include "host/capture/audio_encoder.h"
#include "host/capture/capture_pipeline.h"
#include "host/capture/capture_sink.h"
#include "host/capture/capture_source.h"
#include "host/capture/captured_window.h"
#include "host/capture/key_frame_request.h"
#include "host/capture/picture_changes.h"
#include "host/capture/reference_repair.h"
#include "host/capture/screen_activity.h"
#include "host/capture/screen_encoder_config.h"
#include "host/capture/serial_gate.h"
#include "platform/codec/compression_session.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QSizeF>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace ryn {

// The host's media pipeline for one guest session: a capture of one display or one application's
// window, compressed to H.264 or HEVC, and the captured sound through its AudioEncoder. The stream
// server owns one encoder for the life of its guest-session object, installs the callbacks, and
// drives rebuilds, retuning, key frames and repairs. Callbacks run on the thread of their event
// (the capture queue or the compressor's thread) and never under one of the encoder's locks; the
// locks are never nested. A callback must not destroy the encoder, whose work it runs inside: the
// owner hops to its own queue for that. Only the capture start, through the CapturePipeline it is
// handed inside the gate, builds the pipeline.
class ScreenEncoder final : public CaptureSink, private CapturePipeline {
public:
    using Config = ScreenEncoderConfig;
    using FrameHandler = std::function<void(const QByteArray& accessUnit, qint64 pts, bool keyFrame)>;
    using ParametersHandler = std::function<void(const QByteArray& parameterSets)>;
    using ErrorHandler = std::function<void(const UserText& text)>;
    using SkipPredicate = std::function<bool()>;
    // Seconds on the monotonic clock (mediaTime); tests pass their own.
    using Clock = std::function<double()>;

    // Frames inside the compressor beyond which an ordinary frame is dropped.
    static constexpr int inFlightLimit = 3;
    // Refused submissions logged; later ones are only counted.
    static constexpr int loggedRefusals = 5;

    explicit ScreenEncoder(CaptureSource* capture = nullptr,
                           CompressionSession::Opener openSession = CompressionSession::open,
                           Clock clock = mediaTime);
    ~ScreenEncoder() override;

    ScreenEncoder(const ScreenEncoder&) = delete;
    ScreenEncoder& operator=(const ScreenEncoder&) = delete;

    // Owner callbacks; an absent one drops its event.
    void setOnFrame(FrameHandler handler);
    void setOnParameters(ParametersHandler handler);
    void setOnError(ErrorHandler handler);
    void setShouldSkipFrame(SkipPredicate predicate);

    // The next frame is a key frame. Set from any thread; the capture queue clears it. Asking for
    // one has the capture deliver a picture even when nothing on the screen changes.
    KeyFrameRequest wantKeyframe{[this] { requestPicture(0); }};

    Config config() const;
    QSize outputSize() const;
    QList<quint32> displayIDs() const;
    qint64 currentDisplayIndex() const;
    bool hasStream() const;
    bool hasSession() const;
    SerialGate& gate() { return gate_; }
    const SerialGate& gate() const { return gate_; }
    AudioEncoder& audio() { return audio_; }

    // True while a stream and a session run on a whole display with the same width, fps, key-frame
    // interval, codec, grey scale and cursor embedding (the bit rate, idle rate and sound may differ).
    bool matchesRunningConfig(const Config& wanted) const;

    // Retunes the running pipeline in place; false means the caller must rebuild. Runs on the gate.
    bool reconfigure(const Config& wanted);

    // Queues a full (re)start of capture on the gate; the future finishes when it has run. A start
    // still queued when `stop` runs is abandoned, and one running while `stop` runs is undone.
    QFuture<void> rebuildCapture(std::optional<quint32> displayID, const Config& wanted, const QString& reason);
    // When a retune may run: at once, or, while the screen stays still, at the next changed
    // picture. A still screen needs no new encoder and no key frame until something changes on it.
    enum class RetuneTiming { now, whenScreenChanges };
    // A screen whose last change is older than this counts as still.
    static constexpr double stillScreenSeconds = 1.0;
    // On a screen still this long a held retune runs with the next key frame due by time: the key
    // frames at the new width soon make up for the rebuild (a width step down costs about 40 s of
    // the difference, docs/engine-settings.md).
    static constexpr double longStillScreenSeconds = 30.0;

    // One gate operation that brings the running pipeline to `wanted()` (read when it runs, so
    // that of two quick changes the later wins): in place when it can, else by restarting capture
    // on the display captured now. True when it ran; false when the gate was closed, the encoder
    // stopped since, or a later retune held back for the screen's next change took its place.
    QFuture<bool> retune(std::function<Config()> wanted, const QString& restartReason,
                         RetuneTiming timing = RetuneTiming::now);
    // Rebuilds on the display at `index`, unless it is outside the list or already captured.
    QFuture<void> selectDisplay(qint64 index);
    // Captures the largest window of that application (by its application id) from the next start
    // on, or the whole display again for none, and rebuilds on the current display.
    QFuture<void> focusApp(const std::optional<QString>& applicationID);
    // Back to the whole display without a rebuild.
    void clearWindowCapture();
    std::optional<QString> focusedApp() const override;
    // The captured window's frame on the desktop, re-read at most every 0.1 s; nothing while a
    // display is captured. Callable from any thread.
    std::optional<QRect> currentWindowFrame();

    // Tears the pipeline down; configuration, displays, LTR state, parameter sets and callbacks stay.
    void stop();

    // Compression.
    // A live bit-rate change; nothing without a session.
    void setBitrate(qint64 bitsPerSecond);
    // Grey pictures from the next frame on; the frame path applies it, so nothing is rebuilt.
    void setGrayscale(bool grey);
    QByteArray parameterSets() const;
    bool canRecoverWithLTR() const;
    // The viewer holds the frames up to `pts`: it said so, or they went to a connection that
    // delivers in order.
    void acknowledgeLTR(quint64 pts);
    // The frame of `pts` never reached the viewer: no frame from it on can serve a repair, and the
    // viewer's picture is repaired at once (requestRepair).
    void frameLost(quint64 pts);
    // The next frame repairs the viewer's picture: from an acknowledged reference still kept, else
    // as a key frame.
    void requestRepair();
    // The viewer asks for a picture: after 3 s without one, when its user refreshes (which starts
    // its decoder afresh), or as it starts. A key frame still inside the compressor answers it: it
    // leaves after the ask came, so it reaches the viewer after whatever the viewer did before
    // asking. On a still screen the viewer's 3 s and the 4 s key frame meet, and each made a whole
    // picture of its own milliseconds apart.
    void viewerAskedForPicture();
    void resetLTR();
    // How many key frames have been submitted or come out so far, each counted once: one who asks
    // for a key frame after a change can tell whether one has gone since.
    quint64 keyFramesSeen() const { return keyFramesSeen_; }
    // The next frame repairs from an acknowledged reference instead of being a key frame; asking
    // for one asks the capture for a picture.
    bool wantLTRRefresh() const;
    void setWantLTRRefresh(bool want);

    // The frame path, on the capture queue: decides whether a captured picture is encoded, skipped
    // as static or dropped, and hands the chosen ones to `compressFrame`. The capture delivers
    // pictures only when the screen changes, so a picture left out asks for the next one by the
    // time it may go, and a key frame due by time asks for a picture when it is due.
    void encodeFrame(ScreenSample& sample) override;
    // Captured sound, for the audio encoder.
    void appendSound(const AudioSampleBuffer& buffer) override;
    // The running stream ended by itself; the owner decides what follows.
    void streamDidStop(const QString& description) override;
    // Releases a retune held back for the screen's next change when the picture changed.
    void recordDirtyFraction(double fraction);
    // The dirty fractions of the recent pictures, oldest first; a single 0 for a still screen.
    QList<double> vungDoiGanNhat() const;
    // The guest sent interactive input now.
    void stampInteraction();

    // Hands one picture to the compressor with the pending key-frame, repair and acknowledgement
    // requests, and where it differs from the picture handed over before (unknown when absent);
    // false when it was left out or refused. Runs on the capture queue.
    bool compressFrame(const Picture& picture, const std::optional<QList<QRect>>& changedAreas = std::nullopt);

    // Frames skipped as static, dropped while the compressor was busy, refused by it, and inside it now.
    qint64 soKhungBoViTinh() const { return soKhungBoViTinh_; }
    qint64 soKhungBoViNenBan() const { return soKhungBoViNenBan_; }
    qint64 soLanNenTruot() const { return soLanNenTruot_; }
    qint64 khungDangNen() const;

private:
    struct Callbacks {
        FrameHandler onFrame;
        ParametersHandler onParameters;
        ErrorHandler onError;
        SkipPredicate shouldSkipFrame;
    };

    // The capture start's operations.
    void setConfig(const Config& running) override;
    void tearDown() override;
    void setDisplays(const QList<quint32>& displayIDs, qint64 currentIndex) override;
    void captureWindow(quint32 windowID, QRect frame) override;
    void captureDisplay() override;
    void setSource(QSizeF sourceSize, QSize outputSize, bool singleWindow) override;
    std::optional<QString> openCompression(QSize size) override;
    void setSound(bool on) override;
    CaptureSink& sink() override { return *this; }
    qint64 streamStarted(std::shared_ptr<CaptureStream> stream) override;
    void reportError(const UserText& text) override;
    void reportStartFailure(const QString& description) override;

    std::shared_ptr<const Callbacks> callbacks() const;
    void updateCallbacks(const std::function<void(Callbacks&)>& change);
    std::shared_ptr<CompressionSession> currentSession() const;
    CompressionProperties compressionProperties() const;
    void configureCompression(CompressionSession& session);
    void compressionDone(CodecStatus status, const EncodedFrame* frame);
    void handleEncodedFrame(const EncodedFrame& frame);
    void refuseFrame(CodecStatus status, const FrameOptions& options);
    bool stoppedSince(quint64 generation) const { return stopGeneration_ != generation; }
    std::optional<quint32> currentDisplayLocked() const; // under pipelineLock_
    // The capture start inside a gate operation asked for while the stop count was `generation`.
    bool startOnGate(std::optional<quint32> displayID, const Config& wanted, quint64 generation);
    // Adds what changed in the sample to what changed since the picture last handed over.
    void noteChanges(const ScreenSample& sample, const Config& running);
    bool isStatic(double fraction, double now) const;
    bool screenStill() const;
    // Whether the picture goes on to the compressor; otherwise, when it should still go, the
    // capture is asked for another.
    bool passesFramePath(ScreenSample& sample, const Config& running, double now);
    // Asks the running capture for a picture in that many seconds.
    void requestPicture(double afterSeconds);
    // A picture then for the key frame due by time, when nothing else brings one before.
    void requestKeyFramePicture(qint64 pts, const Config& running);
    void noteKeyFrame(qint64 pts);

    CaptureSource* const capture_;
    const CompressionSession::Opener openSession_;
    const Clock clock_;
    AudioEncoder audio_;

    // The pipeline, written by gate operations and `stop`, read from every thread.
    mutable QMutex pipelineLock_;
    std::shared_ptr<CaptureStream> stream_;
    std::shared_ptr<CompressionSession> session_;
    Config config_;
    QSize outputSize_;
    QSizeF sourceSize_;
    bool filterTheoCuaSo_ = false;
    QList<quint32> displayIDs_;
    qint64 currentDisplayIndex_ = 0;
    std::optional<QString> focusedApp_;
    qint64 soLanDungLuong_ = 0;
    bool lowLatencyActive_ = false;

    mutable QMutex callbacksLock_;
    std::shared_ptr<const Callbacks> callbacks_ = std::make_shared<Callbacks>();

    ReferenceRepair repair_;

    mutable QMutex khungLock_;
    qint64 khungDangNen_ = 0;
    // How many frames leave the compressor before the key frame last handed to it is out; 0 when
    // it is out.
    qint64 framesToKeyFrameOut_ = 0;
    // A picture was left out for want of room in the compressor; the capture owes it.
    bool pictureOwed_ = false;

    CapturedWindow capturedWindow_;

    // On the capture queue: what changed since the picture last handed to the compressor, and
    // whether the pictures are made grey.
    PictureChanges changes_;
    bool greyPictures_ = false;

    ScreenActivity activity_;

    // Written on the capture queue; read by the server for its statistics.
    std::atomic<qint64> soKhungBoViTinh_ = 0;
    std::atomic<qint64> soKhungBoViNenBan_ = 0;
    std::atomic<qint64> soLanNenTruot_ = 0;

    // The time of the newest key frame submitted or seen (microseconds); none before the first.
    static constexpr qint64 noKeyFrame = std::numeric_limits<qint64>::min();
    std::atomic<qint64> lastKeyFramePts_ = noKeyFrame;
    std::atomic<quint64> keyFramesSeen_ = 0;

    // Counts `stop` calls, so that a start queued before one can tell.
    std::atomic<quint64> stopGeneration_ = 0;

    SerialGate gate_;
};

} // namespace ryn
