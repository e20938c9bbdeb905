#pragma once

#include "host/capture/audio_encoder.h"
#include "host/capture/capture_pipeline.h"
#include "host/capture/capture_source.h"
#include "host/capture/captured_window.h"
#include "host/capture/compressor.h"
#include "host/capture/serial_gate.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QSizeF>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace ryn {

// The screen encoder's capture lifecycle: what is captured (a display or an application's
// window), the capture stream and the sound that run, and the starts, retunes and stops that
// build, change and end them with the compressor's session. Starts and retunes run one at a time
// on the gate's thread, where the capture start is handed this object as its pipeline; a stop may
// come from any thread, beside them. One lock guards the pipeline's state for the readers on every
// thread; it is never held while the stream, the sound or the session is started or stopped.
class CaptureLifecycle final : private CapturePipeline {
public:
    // What the lifecycle asks of the encoder it belongs to.
    class Owner {
    public:
        // Where a new stream delivers its pictures and sound.
        virtual CaptureSink& sink() = 0;
        virtual void reportError(const UserText& text) = 0;
        // No picture has changed for a while.
        virtual bool screenStill() const = 0;

    protected:
        ~Owner() = default;
    };
    using Config = ScreenEncoderConfig;
    using Then = SerialGate::Then;
    // Seconds on the monotonic clock.
    using Clock = std::function<double()>;

    CaptureLifecycle(Owner& owner, Compressor& compressor, CaptureSource* capture, Clock clock);
    ~CaptureLifecycle() override;
    // Closes the gate, waiting for the operation that runs, and stops; the owner does it first
    // thing as it goes, while every part the operation may reach is still there.
    void shutDown();

    Config config() const;
    QSize outputSize() const;
    QList<quint32> displayIDs() const;
    qint64 currentDisplayIndex() const;
    bool hasStream() const;
    SerialGate& gate() { return gate_; }
    const SerialGate& gate() const { return gate_; }
    AudioEncoder& audio() { return audio_; }

    bool matchesRunningConfig(const Config& wanted) const;
    // Retunes the running pipeline in place; false means the caller must rebuild. On the gate.
    bool reconfigure(const Config& wanted);
    // What follows each of these runs inside the gate's task (SerialGate::Then).
    QFuture<void> rebuildCapture(std::optional<quint32> displayID, const Config& wanted, const QString& reason,
                                 Then then = {});
    enum class RetuneTiming { now, whenScreenChanges };
    QFuture<bool> retune(std::function<Config()> wanted, const QString& restartReason, RetuneTiming timing,
                         Then then = {});
    QFuture<void> selectDisplay(qint64 index, Then then = {});
    QFuture<void> focusApp(const std::optional<QString>& applicationID, Then then = {});
    void clearWindowCapture();
    std::optional<QString> focusedApp() const override;
    std::optional<QRect> currentWindowFrame();
    void stop();

    // The running configuration's rate, for the compressor to take; false without a session.
    bool setBitrate(qint64 bitsPerSecond);
    void setGrayscale(bool grey);
    // Asks the running capture for a picture in that many seconds; any thread.
    void requestPicture(double afterSeconds);

private:
    // The capture start's operations, on the gate (`tearDown` also in a stop, from any thread).
    void setConfig(const Config& running) override;
    void tearDown() override;
    void setDisplays(const QList<quint32>& displayIDs, qint64 currentIndex) override;
    void captureWindow(quint32 windowID, QRect frame) override;
    void captureDisplay() override;
    void setSource(QSizeF sourceSize, QSize outputSize, bool singleWindow) override;
    std::optional<QString> openCompression(QSize size) override;
    void setSound(bool on) override;
    CaptureSink& sink() override { return owner_.sink(); }
    qint64 streamStarted(std::shared_ptr<CaptureStream> stream) override;
    void reportError(const UserText& text) override { owner_.reportError(text); }
    void reportStartFailure(const QString& description) override;

    bool stoppedSince(quint64 generation) const { return stopGeneration_ != generation; }
    std::optional<quint32> currentDisplayLocked() const; // under pipelineLock_
    // The capture start inside a gate operation asked for while the stop count was `generation`.
    bool startOnGate(std::optional<quint32> displayID, const Config& wanted, quint64 generation);

    Owner& owner_;
    Compressor& compressor_;
    CaptureSource* const capture_;
    const Clock clock_;
    AudioEncoder audio_;

    // The pipeline, written by gate operations and `stop`, read from every thread.
    mutable QMutex pipelineLock_;
    std::shared_ptr<CaptureStream> stream_;
    Config config_;
    QSize outputSize_;
    QSizeF sourceSize_;
    bool filterTheoCuaSo_ = false;
    QList<quint32> displayIDs_;
    qint64 currentDisplayIndex_ = 0;
    std::optional<QString> focusedApp_;
    qint64 soLanDungLuong_ = 0;

    CapturedWindow capturedWindow_;

    // Counts `stop` calls, so that a start queued before one can tell.
    std::atomic<quint64> stopGeneration_ = 0;

    SerialGate gate_;
};

} // namespace ryn
