#pragma once

#include "base/serial_queue.h"
#include "platform/codec/compression_types.h"
#include "platform/codec/reference_window.h"
#include "platform/codec/video_encoder.h"

#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>

namespace ryn {

// A running H.264 (libx264) or HEVC (libx265) compressor for pictures of one size. Frames are
// compressed in submission order on the session's own thread, where each frame's output handler
// runs; property changes queue behind the frames already submitted.
//
// Key frames come when asked for, and whenever the key-frame interval has passed since the last
// one by the pictures' own times (microseconds), however few pictures came in between.
//
// Reference repair: with low latency and `enableLTR`, every H.264 frame carries a token (its frame
// number) and the encoder keeps the frames of its repair window as references. Tokens that come back in
// `FrameOptions::acknowledgedLTRTokens` mark frames the viewer has; a frame submitted with
// `forceLTRRefresh` then predicts from the newest of them still kept, so a loss is repaired without
// a key frame. libx265 offers no way to drop references: HEVC frames carry no token and a refresh
// is a key frame, as it is for H.264 when no acknowledged frame is left, and when the key frame is
// due within `keyFrameTakesRepairWithin`.
class CompressionSession {
public:
    // A refresh this close to the key frame would be a whole picture of its own just before it;
    // the key frame comes at once instead, and repairs as well. On a still screen a viewer that
    // sees no frame for 3 s asks for one, half a second to one before the 4 s key frame.
    static constexpr qint64 keyFrameTakesRepairWithin = 1000000;
    // The session's thread, where its frames are compressed and come out.
    static constexpr QLatin1String queueLabel{"ryndo.video.encode"};

    // Called once per accepted frame, on the session's thread: `ok` with the frame, or a failure
    // status without one.
    using OutputHandler = std::function<void(CodecStatus status, const EncodedFrame* frame)>;
    using Opener = std::function<std::shared_ptr<CompressionSession>(const CompressionSetup&,
                                                                     const CompressionProperties&, CodecStatus*)>;

    // Opens the encoder; nothing (and `status` set) when it cannot be opened.
    static std::shared_ptr<CompressionSession> open(const CompressionSetup& setup,
                                                    const CompressionProperties& properties, CodecStatus* status);

    CompressionSession(const CompressionSetup& setup, const CompressionProperties& properties,
                       std::unique_ptr<VideoEncoder> encoder);
    ~CompressionSession();

    CompressionSession(const CompressionSession&) = delete;
    CompressionSession& operator=(const CompressionSession&) = delete;

    const CompressionSetup& setup() const { return setup_; }

    // Queues one picture. A picture of another format or size, or a session that was invalidated,
    // is refused at once with a failure status, and the handler is not called. Every picture taken
    // is encoded: to keep the rate a frame is made coarser, never left out.
    CodecStatus encodeFrame(const Picture& picture, const FrameOptions& options, OutputHandler handler);

    // Applies the properties to the frames submitted after this call: a new rate, frame rate or
    // key-frame interval retunes the running encoder where it allows it (x264 always does); a change
    // of reference repair, or a rate the encoder cannot retune (x265), reopens it, so that the next
    // frame is a key frame.
    void configure(const CompressionProperties& properties);
    // A new rate alone, applied as `configure` applies it: whatever else the session was told
    // stays as it was, so a change of reference repair still to come reopens nothing now.
    void setRate(const EncoderRate& rate);

    // Waits until every frame submitted so far has come back through its handler.
    void completeFrames();
    // Completes the pending frames; later submissions are refused.
    void invalidate();

    // True while a refresh could predict from one of these acknowledged tokens.
    bool canRefreshFrom(const QList<qint64>& tokens) const;

private:
    void encodeNow(const Picture& picture, const FrameOptions& options, const OutputHandler& handler);
    void applyNow(const CompressionProperties& properties);
    // Opens a new encoder for the properties in force; the next frame is a key frame. The old one
    // stays when it fails.
    void reopen();
    bool repairEnabled() const;
    bool keyFrameDue(qint64 pts) const;
    void adopt(std::unique_ptr<VideoEncoder> encoder);

    const CompressionSetup setup_;
    // Used on the session's thread only.
    CompressionProperties properties_;
    std::unique_ptr<VideoEncoder> encoder_;
    QList<QByteArray> parameterSets_;
    qint64 nextFrameNumber_ = 0;
    // The picture submitted last was encoded by the encoder in use.
    bool previousEncoded_ = false;
    // No frame has been made by the encoder in use.
    bool fresh_ = true;
    std::optional<qint64> lastKeyFramePts_;

    std::atomic<bool> repairEnabled_ = false;
    QMutex submitLock_; // orders submissions against invalidation
    bool invalid_ = false;
    ReferenceWindow references_{VideoEncoder::repairWindowOf(setup_)};
    SerialQueue queue_;
};

} // namespace ryn
