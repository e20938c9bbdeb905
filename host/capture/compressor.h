#pragma once

#include "base/callback_set.h"
#include "base/thread_affinity.h"
#include "host/capture/capture_stream.h"
#include "host/capture/key_frame_request.h"
#include "host/capture/reference_repair.h"
#include "host/capture/screen_encoder_config.h"
#include "host/capture/serial_gate.h"
#include "platform/codec/compression_session.h"

#include <QMutex>
#include <QSize>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace ryn {

// The screen encoder's compressor: the compression session of the running capture, the pictures
// inside it, the key frames and the repair of frames a viewer lost. A capture start or a retune
// on the encoder's gate opens and closes the session; the encoder's owner sets its rate from its
// own queue; the frame path hands it pictures on the capture queue; the frames come out on the
// session's own thread, where the owner's callbacks run. The session and the frames inside have a
// lock each; neither is held while the other is taken or a callback runs.
class Compressor {
public:
    using Config = ScreenEncoderConfig;
    using FrameHandler = std::function<void(const QByteArray& accessUnit, qint64 pts, bool keyFrame)>;
    using ParametersHandler = std::function<void(const QByteArray& parameterSets)>;

    // Frames inside the compressor beyond which an ordinary frame is dropped.
    static constexpr int inFlightLimit = 3;
    // Refused submissions logged; later ones are only counted.
    static constexpr int loggedRefusals = 5;

    // The codec's name in the log.
    static QString codecName(quint32 codec);

    // `requestPicture` asks the running capture for a picture in that many seconds; any thread.
    // `ownerQueue` is the queue the encoder's owner sets the rate from.
    Compressor(CompressionSession::Opener openSession, std::function<void(double)> requestPicture,
               QLatin1String ownerQueue);

    // The next frame is a key frame. Asked from any thread; the capture queue clears it as it
    // sends one.
    void requestKeyFrame() { wantKeyframe_.ask(); }
    bool keyFrameWanted() const { return wantKeyframe_.wanted(); }

    // Owner callbacks, run on the session's thread; an absent one drops its event.
    void setOnFrame(FrameHandler handler);
    void setOnParameters(ParametersHandler handler);

    // The session, on the gate (`close` also in a stop, from any thread).
    struct Opened {
        // The codec it runs: H.264 when HEVC cannot be opened.
        quint32 codec = 0;
        // The error text when no session opened.
        std::optional<QString> error;
    };
    // Opens a session for pictures of `size` with the running configuration, falling back from HEVC
    // to H.264; the session before it goes.
    Opened open(QSize size, const Config& running);
    // Takes the session out and waits for its frames; later pictures are refused until one opens.
    void close();
    bool hasSession() const;
    // Tells the running session the configuration again; forgets what the viewer acknowledged.
    void configure(const Config& running);
    // A live change of the rate alone, the link's and the frames' within it; false without a
    // session. On the owner's queue, or on the gate as a retune ends.
    bool setRate(const EncoderRate& rate);

    // Pictures, on the capture queue.
    struct Submitted {
        // The key frame due by time goes with this picture.
        bool keyFrameByTime = false;
    };
    // Hands one picture to the compressor with the pending key-frame, repair and acknowledgement
    // requests, and where it differs from the picture handed over before (unknown when absent);
    // nothing when it was dropped for want of room or refused.
    std::optional<Submitted> compress(const Picture& picture, const std::optional<QList<QRect>>& changedAreas,
                                      const Config& running);
    // The time of the newest key frame submitted or seen (microseconds); none before the first.
    std::optional<qint64> lastKeyFramePts() const;
    // The picture last encoded was left coarser than the compressor's quality: the same picture,
    // offered again, sharpens it.
    bool sharpening() const { return sharpening_; }

    // Repair, from any thread.
    QByteArray parameterSets() const { return repair_.parameterSets(); }
    // The parameter sets kept belong to a session of another size or codec.
    void clearParameterSets() { repair_.clearParameterSets(); }
    bool canRecoverWithLTR() const;
    void acknowledgeLTR(quint64 pts) { repair_.acknowledge(pts); }
    void frameLost(quint64 pts);
    void requestRepair();
    void viewerAskedForPicture();
    void resetLTR();
    bool wantLTRRefresh() const { return repair_.wantLTRRefresh(); }
    void setWantLTRRefresh(bool want);
    quint64 keyFramesSeen() const { return keyFramesSeen_; }

    // Frames dropped while the compressor was busy, refused by it, and inside it now.
    qint64 soKhungBoViNenBan() const { return soKhungBoViNenBan_; }
    qint64 soLanNenTruot() const { return soLanNenTruot_; }
    qint64 khungDangNen() const;

private:
    struct Callbacks {
        FrameHandler onFrame;
        ParametersHandler onParameters;
    };

    std::shared_ptr<CompressionSession> currentSession() const;
    CompressionProperties propertiesFor(const Config& running) const;
    void compressionDone(CodecStatus status, const EncodedFrame* frame);
    void handleEncodedFrame(const EncodedFrame& frame);
    void refuseFrame(CodecStatus status, const FrameOptions& options);
    void noteKeyFrame(qint64 pts);

    const CompressionSession::Opener openSession_;
    const std::function<void(double)> requestPicture_;
    // Asking for a key frame asks the capture for a picture at once.
    KeyFrameRequest wantKeyframe_{[this] { requestPicture_(0); }};
    // What this screen's frames cost, from one session to the next.
    const std::shared_ptr<FrameCostMemory> frameCosts_;

    mutable QMutex sessionLock_;
    std::shared_ptr<CompressionSession> session_;
    bool lowLatencyActive_ = false;

    CallbackSet<Callbacks> callbacks_;

    ReferenceRepair repair_;

    mutable QMutex khungLock_;
    qint64 khungDangNen_ = 0;
    // How many frames leave the compressor before the key frame last handed to it is out; 0 when
    // it is out.
    qint64 framesToKeyFrameOut_ = 0;
    // A picture was left out for want of room in the compressor; the capture owes it.
    bool pictureOwed_ = false;

    std::atomic<bool> sharpening_ = false;
    std::atomic<qint64> soKhungBoViNenBan_ = 0;
    std::atomic<qint64> soLanNenTruot_ = 0;

    static constexpr qint64 noKeyFrame = std::numeric_limits<qint64>::min();
    std::atomic<qint64> lastKeyFramePts_ = noKeyFrame;
    std::atomic<quint64> keyFramesSeen_ = 0;

    // The gate; the owner's queue with the gate; the capture queue; the session's thread, where its
    // frames come out.
    const ThreadAffinity gate_{SerialGate::queueLabel};
    const ThreadAffinity rateSetters_;
    const ThreadAffinity capture_{CaptureStream::queueLabel};
    const ThreadAffinity output_{CompressionSession::queueLabel};
};

} // namespace ryn
