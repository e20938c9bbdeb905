/*
 * Runs the capture pipeline's starts, in-place retunes and stops together with the compressor's
 * session. Starts and retunes run as operations on gate_ and note stopGeneration_ when asked for,
 * so a stop arriving meanwhile makes them give up or tear down what they built. During a start,
 * capture_->startCapture drives this object through its private CapturePipeline overrides, each
 * asserting it runs on the gate. pipelineLock_ guards the fields those overrides and stop write,
 * so readers on other threads get consistent copies. The lock is released before any stream, sound
 * or compressor call that may wait.
 */
#include "host/capture/capture_lifecycle.h"

#include "base/stream_log.h"
#include "host/capture/capture_plan.h"

#include <algorithm>

namespace ryn {

CaptureLifecycle::CaptureLifecycle(Owner& owner, Compressor& compressor, CaptureSource* capture, Clock clock)
    : owner_(owner)
    , compressor_(compressor)
    , capture_(capture)
    , clock_(std::move(clock))
{
}

// Destruction goes through shutDown, so the gate is closed before any member is destroyed.
CaptureLifecycle::~CaptureLifecycle() { shutDown(); }

void CaptureLifecycle::shutDown()
{
    // Queued starts and retunings must not outlive the pipeline they work on.
    gate_.close();
    // stop then advances the generation and tears down whatever stream remains.
    stop();
}

// State ---------------------------------------------------------------------------------------

CaptureLifecycle::Config CaptureLifecycle::config() const
{
    // Each getter copies under the lock, so a caller never sees a gate operation's update
    // half-written.
    QMutexLocker lock(&pipelineLock_);
    return config_;
}

QSize CaptureLifecycle::outputSize() const
{
    QMutexLocker lock(&pipelineLock_);
    return outputSize_;
}

QList<quint32> CaptureLifecycle::displayIDs() const
{
    QMutexLocker lock(&pipelineLock_);
    return displayIDs_;
}

qint64 CaptureLifecycle::currentDisplayIndex() const
{
    QMutexLocker lock(&pipelineLock_);
    return currentDisplayIndex_;
}

bool CaptureLifecycle::hasStream() const
{
    QMutexLocker lock(&pipelineLock_);
    return stream_ != nullptr;
}

std::optional<QString> CaptureLifecycle::focusedApp() const
{
    QMutexLocker lock(&pipelineLock_);
    return focusedApp_;
}

bool CaptureLifecycle::matchesRunningConfig(const Config& wanted) const
{
    if (!compressor_.hasSession())
        return false;
    QMutexLocker lock(&pipelineLock_);
    // Matches only with a session and a stream, and not while a single window is captured. rate
    // and captureAudio are not compared, so a change to only those still matches.
    return stream_ && !filterTheoCuaSo_ && wanted.width == config_.width && wanted.fps == config_.fps
        && wanted.keyframeIntervalSeconds == config_.keyframeIntervalSeconds && wanted.codec == config_.codec
        && wanted.grayscale == config_.grayscale && wanted.embedCursor == config_.embedCursor;
}

bool CaptureLifecycle::setRate(const EncoderRate& rate)
{
    if (!compressor_.hasSession())
        return false;
    QMutexLocker lock(&pipelineLock_);
    // This only stores the rate in config_.
    config_.rate = rate;
    return true;
}

void CaptureLifecycle::setGrayscale(bool grey)
{
    QMutexLocker lock(&pipelineLock_);
    config_.grayscale = grey;
}

void CaptureLifecycle::requestPicture(double afterSeconds)
{
    std::shared_ptr<CaptureStream> stream;
    {
        QMutexLocker lock(&pipelineLock_);
        // The stream is copied under the lock and used outside it; the shared_ptr keeps it alive
        // if tearDown clears stream_ meanwhile.
        stream = stream_;
    }
    if (stream)
        stream->requestPicture(afterSeconds);
}

// Reconfiguration, rebuild, stop ---------------------------------------------------------------

bool CaptureLifecycle::reconfigure(const Config& wanted)
{
    Q_ASSERT(gate_.isCurrent());
    // Read at entry, so a stop during the compressor rebuild below leads to a tear-down.
    const quint64 generation = stopGeneration_;
    std::shared_ptr<CaptureStream> stream;
    QSizeF source;
    QSize running;
    quint32 runningCodec = 0;
    {
        QMutexLocker lock(&pipelineLock_);
        // No in-place retune without a stream, with a source of 1 pixel or less on either side, or
        // while filterTheoCuaSo_ is set; false sends the caller to a rebuild.
        if (!stream_ || sourceSize_.width() <= 1 || sourceSize_.height() <= 1 || filterTheoCuaSo_)
            return false;
        stream = stream_;
        source = sourceSize_;
        running = outputSize_;
        runningCodec = config_.codec;
    }
    if (!compressor_.hasSession())
        return false;
    const QSize output = CapturePlan::outputSizeFor(source, wanted.width);
    const int w = output.width();
    const int h = output.height();

    // The stream is asked for at least 2 pixels each way.
    CaptureStreamConfiguration streamConfiguration{std::max(w, 2), std::max(h, 2), int(wanted.fps),
                                                   wanted.embedCursor, wanted.captureAudio};
    setSound(wanted.captureAudio);
    // A refused update returns before config_ changes, leaving the rebuild to the caller.
    if (const auto error = stream->updateConfiguration(streamConfiguration)) {
        streamLog(QStringLiteral("đổi cấu hình luồng tại chỗ không được (%1) → dựng lại").arg(*error));
        return false;
    }

    // The session is reopened only when the output size or codec changes; a change of fps alone
    // reconfigures the existing session.
    const bool rebuildSession = QSize(w, h) != running || wanted.codec != runningCodec;
    {
        QMutexLocker lock(&pipelineLock_);
        config_ = wanted;
        outputSize_ = QSize(w, h);
    }
    QString outcome;
    if (rebuildSession) {
        compressor_.close();
        compressor_.clearParameterSets();
        if (const auto error = openCompression(QSize(w, h))) {
            streamLog(QStringLiteral("dựng lại bộ nén sau khi đổi cấu hình hỏng: %1").arg(*error));
            return false;
        }
        outcome = QStringLiteral("dựng lại bộ nén");
    } else {
        compressor_.configure(wanted);
        outcome = QStringLiteral("giữ nguyên bộ nén");
    }
    // A stop that came during the rebuild tears down the pipeline just changed.
    if (stoppedSince(generation)) {
        tearDown();
        return false;
    }
    // A key frame is requested in either case, after the change is in place.
    compressor_.requestKeyFrame();
    streamLog(QStringLiteral("đổi mức tại chỗ: %1x%2 @%3fps · %4 · %5")
                  .arg(w)
                  .arg(h)
                  .arg(wanted.fps)
                  .arg(Compressor::codecName(wanted.codec), outcome));
    return true;
}

QFuture<void> CaptureLifecycle::rebuildCapture(std::optional<quint32> displayID, const Config& wanted,
                                               const QString& reason, Then then)
{
    streamLog(QStringLiteral("dựng lại luồng chụp — ") + reason);
    // Taken now, before queueing, so a stop between this call and the task's run cancels the
    // start.
    const quint64 generation = stopGeneration_;
    return QFuture<void>(gate_.run(
        [this, displayID, wanted, generation] { return startOnGate(displayID, wanted, generation); }, std::move(then)));
}

QFuture<bool> CaptureLifecycle::retune(std::function<Config()> wanted, const QString& restartReason,
                                       RetuneTiming timing, Then then)
{
    const quint64 generation = stopGeneration_;
    // wanted() is evaluated only when the task runs, so it uses the settings current at that time.
    // The operation tries in place first, then a full start on the current display.
    auto operation = [this, wanted = std::move(wanted), restartReason, generation] {
        const Config config = wanted();
        if (reconfigure(config))
            return true;
        streamLog(QStringLiteral("dựng lại luồng chụp — ") + restartReason);
        std::optional<quint32> displayID;
        {
            QMutexLocker lock(&pipelineLock_);
            displayID = currentDisplayLocked();
        }
        return startOnGate(displayID, config, generation);
    };
    // Runs at once when asked to, or when holding is pointless: no stream, no session, or a screen
    // that is changing. Otherwise the operation waits on the gate until released, and stop's
    // dropHeld discards it.
    if (timing == RetuneTiming::now || !hasStream() || !compressor_.hasSession() || !owner_.screenStill())
        return gate_.run(std::move(operation), std::move(then));
    QFuture<bool> held = gate_.hold(std::move(operation), std::move(then));
    // A change that came while it was being held back found nothing to release.
    if (!owner_.screenStill())
        gate_.releaseHeld();
    return held;
}

bool CaptureLifecycle::startOnGate(std::optional<quint32> displayID, const Config& wanted, quint64 generation)
{
    Q_ASSERT(gate_.isCurrent());
    // A stop since this start was asked for means nobody wants the capture any more.
    if (stoppedSince(generation)) {
        streamLog(QStringLiteral("bỏ lần dựng luồng chụp đã xếp hàng: bộ mã hoá đã dừng"));
        return false;
    }
    // Without a capture source nothing starts, yet the result is still true.
    if (capture_)
        capture_->startCapture(static_cast<CapturePipeline&>(*this), displayID, wanted);
    // A stop that came while startCapture ran tears down what it built.
    if (stoppedSince(generation))
        tearDown();
    return true;
}

QFuture<void> CaptureLifecycle::selectDisplay(qint64 index, Then then)
{
    std::optional<quint32> displayID;
    Config running;
    {
        QMutexLocker lock(&pipelineLock_);
        // The index must be in range, and must differ from the current display unless no stream
        // runs. For example, with 3 displays, index 3 gives then(false) and a ready future.
        if (index >= 0 && index < displayIDs_.size() && (index != currentDisplayIndex_ || !stream_)) {
            displayID = displayIDs_[index];
            running = config_;
        }
    }
    if (!displayID) {
        // then runs directly on the caller's thread here, not inside a gate task.
        if (then)
            then(false);
        return QtFuture::makeReadyFuture();
    }
    return rebuildCapture(displayID, running, QStringLiteral("đổi sang màn hình %1").arg(index), std::move(then));
}

std::optional<quint32> CaptureLifecycle::currentDisplayLocked() const
{
    // nullopt when the index is out of range, as with an empty displayIDs_.
    if (currentDisplayIndex_ >= 0 && currentDisplayIndex_ < displayIDs_.size())
        return displayIDs_[currentDisplayIndex_];
    return std::nullopt;
}

QFuture<void> CaptureLifecycle::focusApp(const std::optional<QString>& applicationID, Then then)
{
    std::optional<quint32> displayID;
    Config running;
    {
        QMutexLocker lock(&pipelineLock_);
        // Stored before the rebuild is queued, so focusedApp() already returns it when the start
        // runs.
        focusedApp_ = applicationID;
        displayID = currentDisplayLocked();
        running = config_;
    }
    return rebuildCapture(displayID, running,
                          QStringLiteral("xem riêng ") + applicationID.value_or(QStringLiteral("toàn màn hình")),
                          std::move(then));
}

void CaptureLifecycle::clearWindowCapture()
{
    {
        QMutexLocker lock(&pipelineLock_);
        focusedApp_.reset();
    }
    capturedWindow_.clear();
}

std::optional<QRect> CaptureLifecycle::currentWindowFrame()
{
    // Passes the current clock time and a lookup that asks the capture source for a window's
    // frame; the lookup gives nothing without a source.
    return capturedWindow_.currentFrame(clock_(), [this](quint32 windowID) {
        return capture_ ? capture_->windowFrame(windowID) : std::nullopt;
    });
}

void CaptureLifecycle::stop()
{
    // Incrementing first makes every start or retune queued with the old value give up; the held
    // retune is dropped before the tear-down.
    ++stopGeneration_;
    gate_.dropHeld();
    tearDown();
}

void CaptureLifecycle::tearDown()
{
    std::shared_ptr<CaptureStream> stream;
    {
        QMutexLocker lock(&pipelineLock_);
        // The stream is taken and stream_ nulled in one locked step, so only one caller gets it.
        stream = std::exchange(stream_, nullptr);
    }
    // Outside every lock: stopping the sound, stopping the stream and draining the session wait
    // for their threads, whose callbacks may stop this encoder themselves. Only one caller took
    // the stream, so no other stop can tear it down twice; the sound's stop runs on its own queue,
    // one at a time.
    audio_.stop();
    if (stream)
        stream->stopCapture();
    // The session is closed even when no stream was taken.
    compressor_.close();
}

// Capture start ------------------------------------------------------------------------------

void CaptureLifecycle::setConfig(const Config& running)
{
    Q_ASSERT(gate_.isCurrent());
    QMutexLocker lock(&pipelineLock_);
    config_ = running;
}

void CaptureLifecycle::setDisplays(const QList<quint32>& displayIDs, qint64 currentIndex)
{
    Q_ASSERT(gate_.isCurrent());
    QMutexLocker lock(&pipelineLock_);
    displayIDs_ = displayIDs;
    currentDisplayIndex_ = currentIndex;
}

void CaptureLifecycle::captureWindow(quint32 windowID, QRect frame)
{
    Q_ASSERT(gate_.isCurrent());
    capturedWindow_.set(windowID, frame);
}

void CaptureLifecycle::captureDisplay()
{
    Q_ASSERT(gate_.isCurrent());
    clearWindowCapture();
}

void CaptureLifecycle::setSource(QSizeF sourceSize, QSize outputSize, bool singleWindow)
{
    Q_ASSERT(gate_.isCurrent());
    QMutexLocker lock(&pipelineLock_);
    sourceSize_ = sourceSize;
    outputSize_ = outputSize;
    // A single-window source sets filterTheoCuaSo_, which blocks in-place retunes and config
    // matches until the next setSource.
    filterTheoCuaSo_ = singleWindow;
}

// A session opened with H.264 in place of HEVC runs H.264 from then on.
std::optional<QString> CaptureLifecycle::openCompression(QSize size)
{
    Q_ASSERT(gate_.isCurrent());
    // Opens from a copy of config(); on success config_.codec becomes the codec actually opened,
    // which later matches compare against.
    const Compressor::Opened opened = compressor_.open(size, config());
    if (opened.error)
        return opened.error;
    QMutexLocker lock(&pipelineLock_);
    config_.codec = opened.codec;
    return std::nullopt;
}

void CaptureLifecycle::setSound(bool on)
{
    Q_ASSERT(gate_.isCurrent());
    if (on)
        audio_.start();
    else
        audio_.stop();
}

qint64 CaptureLifecycle::streamStarted(std::shared_ptr<CaptureStream> stream)
{
    Q_ASSERT(gate_.isCurrent());
    QMutexLocker lock(&pipelineLock_);
    stream_ = std::move(stream);
    // Each stream raises soLanDungLuong_, and the new count is returned; the first stream gets 1.
    return ++soLanDungLuong_;
}

void CaptureLifecycle::reportStartFailure(const QString& description)
{
    Q_ASSERT(gate_.isCurrent());
    // Reports the failure to the owner under the text key client.capture.failed with the
    // description, and also logs it.
    owner_.reportError(UserText(QStringLiteral("client.capture.failed"), {description}));
    streamLog(QStringLiteral("lỗi: ") + description);
}

} // namespace ryn
