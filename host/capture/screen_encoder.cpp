#include "host/capture/screen_encoder.h"

#include "host/capture/capture_plan.h"
#include "platform/codec/nal_units.h"
#include "base/stream_log.h"

#include <QFuture>

#include <algorithm>
#include <cstring>

namespace ryn {

namespace {

QString codecName(quint32 codec) { return codec == VideoCodec::hevc ? QStringLiteral("HEVC") : QStringLiteral("H.264"); }

QList<std::pair<quint32, bool>> compressionAttempts(quint32 codec)
{
    QList<std::pair<quint32, bool>> attempts{{codec, true}, {codec, false}};
    if (codec != VideoCodec::h264)
        attempts.append({{VideoCodec::h264, true}, {VideoCodec::h264, false}});
    return attempts;
}

} // namespace

ScreenEncoder::ScreenEncoder(CaptureSource* capture, CompressionSession::Opener openSession, Clock clock)
    : capture_(capture)
    , openSession_(std::move(openSession))
    , clock_(std::move(clock))
{
}

ScreenEncoder::~ScreenEncoder()
{
    // Queued starts and retunings must not outlive the encoder they work on.
    gate_.close();
    stop();
}

// Callbacks -----------------------------------------------------------------------------------

std::shared_ptr<const ScreenEncoder::Callbacks> ScreenEncoder::callbacks() const
{
    QMutexLocker lock(&callbacksLock_);
    return callbacks_;
}

void ScreenEncoder::updateCallbacks(const std::function<void(Callbacks&)>& change)
{
    QMutexLocker lock(&callbacksLock_);
    auto next = std::make_shared<Callbacks>(*callbacks_);
    change(*next);
    callbacks_ = std::move(next);
}

void ScreenEncoder::setOnFrame(FrameHandler handler)
{
    updateCallbacks([&](Callbacks& c) { c.onFrame = std::move(handler); });
}

void ScreenEncoder::setOnParameters(ParametersHandler handler)
{
    updateCallbacks([&](Callbacks& c) { c.onParameters = std::move(handler); });
}

void ScreenEncoder::setOnError(ErrorHandler handler)
{
    updateCallbacks([&](Callbacks& c) { c.onError = std::move(handler); });
}

void ScreenEncoder::setShouldSkipFrame(SkipPredicate predicate)
{
    updateCallbacks([&](Callbacks& c) { c.shouldSkipFrame = std::move(predicate); });
}

// Pipeline state ------------------------------------------------------------------------------

ScreenEncoder::Config ScreenEncoder::config() const
{
    QMutexLocker lock(&pipelineLock_);
    return config_;
}

QSize ScreenEncoder::outputSize() const
{
    QMutexLocker lock(&pipelineLock_);
    return outputSize_;
}

QList<quint32> ScreenEncoder::displayIDs() const
{
    QMutexLocker lock(&pipelineLock_);
    return displayIDs_;
}

qint64 ScreenEncoder::currentDisplayIndex() const
{
    QMutexLocker lock(&pipelineLock_);
    return currentDisplayIndex_;
}

bool ScreenEncoder::hasStream() const
{
    QMutexLocker lock(&pipelineLock_);
    return stream_ != nullptr;
}

bool ScreenEncoder::hasSession() const { return currentSession() != nullptr; }

std::shared_ptr<CompressionSession> ScreenEncoder::currentSession() const
{
    QMutexLocker lock(&pipelineLock_);
    return session_;
}

std::optional<QString> ScreenEncoder::focusedApp() const
{
    QMutexLocker lock(&pipelineLock_);
    return focusedApp_;
}

bool ScreenEncoder::matchesRunningConfig(const Config& wanted) const
{
    QMutexLocker lock(&pipelineLock_);
    return stream_ && session_ && !filterTheoCuaSo_ && wanted.width == config_.width && wanted.fps == config_.fps
        && wanted.keyframeIntervalSeconds == config_.keyframeIntervalSeconds && wanted.codec == config_.codec
        && wanted.grayscale == config_.grayscale && wanted.embedCursor == config_.embedCursor;
}

// Reconfiguration, rebuild, stop ---------------------------------------------------------------

bool ScreenEncoder::reconfigure(const Config& wanted)
{
    const quint64 generation = stopGeneration_;
    std::shared_ptr<CaptureStream> stream;
    QSizeF source;
    QSize running;
    quint32 runningCodec = 0;
    {
        QMutexLocker lock(&pipelineLock_);
        if (!stream_ || !session_ || sourceSize_.width() <= 1 || sourceSize_.height() <= 1 || filterTheoCuaSo_)
            return false;
        stream = stream_;
        source = sourceSize_;
        running = outputSize_;
        runningCodec = config_.codec;
    }
    const QSize output = CapturePlan::outputSizeFor(source, wanted.width);
    const int w = output.width();
    const int h = output.height();

    CaptureStreamConfiguration streamConfiguration{std::max(w, 2), std::max(h, 2), int(wanted.fps),
                                                   wanted.embedCursor, wanted.captureAudio};
    setSound(wanted.captureAudio);
    if (const auto error = stream->updateConfiguration(streamConfiguration)) {
        streamLog(QStringLiteral("đổi cấu hình luồng tại chỗ không được (%1) → dựng lại").arg(*error));
        return false;
    }

    const bool rebuildSession = QSize(w, h) != running || wanted.codec != runningCodec;
    std::shared_ptr<CompressionSession> old;
    {
        QMutexLocker lock(&pipelineLock_);
        config_ = wanted;
        outputSize_ = QSize(w, h);
        if (rebuildSession)
            old = std::exchange(session_, nullptr);
    }
    QString outcome;
    if (rebuildSession) {
        if (old)
            old->invalidate();
        old.reset();
        repair_.clearParameterSets();
        if (const auto error = openCompression(QSize(w, h))) {
            streamLog(QStringLiteral("dựng lại bộ nén sau khi đổi cấu hình hỏng: %1").arg(*error));
            return false;
        }
        outcome = QStringLiteral("dựng lại bộ nén");
    } else {
        if (const auto session = currentSession())
            configureCompression(*session);
        outcome = QStringLiteral("giữ nguyên bộ nén");
    }
    if (stoppedSince(generation)) {
        tearDown();
        return false;
    }
    wantKeyframe = true;
    streamLog(QStringLiteral("đổi mức tại chỗ: %1x%2 @%3fps · %4 · %5")
                  .arg(w)
                  .arg(h)
                  .arg(wanted.fps)
                  .arg(codecName(wanted.codec), outcome));
    return true;
}

QFuture<void> ScreenEncoder::rebuildCapture(std::optional<quint32> displayID, const Config& wanted, const QString& reason)
{
    streamLog(QStringLiteral("dựng lại luồng chụp — ") + reason);
    const quint64 generation = stopGeneration_;
    return gate_.run([this, displayID, wanted, generation] { return startOnGate(displayID, wanted, generation); })
        .then([](bool) {});
}

QFuture<bool> ScreenEncoder::retune(std::function<Config()> wanted, const QString& restartReason, RetuneTiming timing)
{
    const quint64 generation = stopGeneration_;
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
    if (timing == RetuneTiming::now || !hasStream() || !hasSession() || !screenStill())
        return gate_.run(std::move(operation));
    QFuture<bool> held = gate_.hold(std::move(operation));
    // A change that came while it was being held back found nothing to release.
    if (!screenStill())
        gate_.releaseHeld();
    return held;
}

bool ScreenEncoder::screenStill() const { return activity_.stillFor(stillScreenSeconds, clock_()); }

bool ScreenEncoder::startOnGate(std::optional<quint32> displayID, const Config& wanted, quint64 generation)
{
    // A stop since this start was asked for means nobody wants the capture any more.
    if (stoppedSince(generation)) {
        streamLog(QStringLiteral("bỏ lần dựng luồng chụp đã xếp hàng: bộ mã hoá đã dừng"));
        return false;
    }
    if (capture_)
        capture_->startCapture(static_cast<CapturePipeline&>(*this), displayID, wanted);
    if (stoppedSince(generation))
        tearDown();
    return true;
}

QFuture<void> ScreenEncoder::selectDisplay(qint64 index)
{
    quint32 displayID = 0;
    Config running;
    {
        QMutexLocker lock(&pipelineLock_);
        if (index < 0 || index >= displayIDs_.size() || (index == currentDisplayIndex_ && stream_))
            return QtFuture::makeReadyFuture();
        displayID = displayIDs_[index];
        running = config_;
    }
    return rebuildCapture(displayID, running, QStringLiteral("đổi sang màn hình %1").arg(index));
}

std::optional<quint32> ScreenEncoder::currentDisplayLocked() const
{
    if (currentDisplayIndex_ >= 0 && currentDisplayIndex_ < displayIDs_.size())
        return displayIDs_[currentDisplayIndex_];
    return std::nullopt;
}

QFuture<void> ScreenEncoder::focusApp(const std::optional<QString>& applicationID)
{
    std::optional<quint32> displayID;
    Config running;
    {
        QMutexLocker lock(&pipelineLock_);
        focusedApp_ = applicationID;
        displayID = currentDisplayLocked();
        running = config_;
    }
    return rebuildCapture(displayID, running,
                          QStringLiteral("xem riêng ") + applicationID.value_or(QStringLiteral("toàn màn hình")));
}

void ScreenEncoder::clearWindowCapture()
{
    {
        QMutexLocker lock(&pipelineLock_);
        focusedApp_.reset();
    }
    capturedWindow_.clear();
}

std::optional<QRect> ScreenEncoder::currentWindowFrame()
{
    return capturedWindow_.currentFrame(clock_(), [this](quint32 windowID) {
        return capture_ ? capture_->windowFrame(windowID) : std::nullopt;
    });
}

void ScreenEncoder::stop()
{
    ++stopGeneration_;
    gate_.dropHeld();
    tearDown();
}

void ScreenEncoder::tearDown()
{
    std::shared_ptr<CaptureStream> stream;
    std::shared_ptr<CompressionSession> session;
    {
        QMutexLocker lock(&pipelineLock_);
        stream = std::exchange(stream_, nullptr);
        session = std::exchange(session_, nullptr);
    }
    // Outside every lock: stopping the sound, stopping the stream and draining the session wait
    // for their threads, whose callbacks may stop this encoder themselves. Only one caller took
    // the stream and the session, so no other stop can tear them down twice; the sound's stop runs
    // on its own queue, one at a time.
    audio_.stop();
    if (stream)
        stream->stopCapture();
    if (session)
        session->invalidate();
}

void ScreenEncoder::streamDidStop(const QString& description)
{
    reportError(UserText(QStringLiteral("client.capture.stopped"), {description}));
}

void ScreenEncoder::appendSound(const AudioSampleBuffer& buffer) { audio_.append(buffer); }

// Capture start ------------------------------------------------------------------------------

void ScreenEncoder::setConfig(const Config& running)
{
    QMutexLocker lock(&pipelineLock_);
    config_ = running;
}

void ScreenEncoder::setDisplays(const QList<quint32>& displayIDs, qint64 currentIndex)
{
    QMutexLocker lock(&pipelineLock_);
    displayIDs_ = displayIDs;
    currentDisplayIndex_ = currentIndex;
}

void ScreenEncoder::captureWindow(quint32 windowID, QRect frame) { capturedWindow_.set(windowID, frame); }

void ScreenEncoder::captureDisplay() { clearWindowCapture(); }

void ScreenEncoder::setSource(QSizeF sourceSize, QSize outputSize, bool singleWindow)
{
    QMutexLocker lock(&pipelineLock_);
    sourceSize_ = sourceSize;
    outputSize_ = outputSize;
    filterTheoCuaSo_ = singleWindow;
}

void ScreenEncoder::setSound(bool on)
{
    if (on)
        audio_.start();
    else
        audio_.stop();
}

qint64 ScreenEncoder::streamStarted(std::shared_ptr<CaptureStream> stream)
{
    QMutexLocker lock(&pipelineLock_);
    stream_ = std::move(stream);
    return ++soLanDungLuong_;
}

void ScreenEncoder::reportError(const UserText& text)
{
    const auto handlers = callbacks();
    if (handlers->onError)
        handlers->onError(text);
}

void ScreenEncoder::reportStartFailure(const QString& description)
{
    reportError(UserText(QStringLiteral("client.capture.failed"), {description}));
    streamLog(QStringLiteral("lỗi: ") + description);
}

// Compression ---------------------------------------------------------------------------------

// Falls back from HEVC to H.264.
std::optional<QString> ScreenEncoder::openCompression(QSize size)
{
    const Config wanted = config();
    CodecStatus status = CodecStatus::ok;
    for (const auto& [codec, lowLatency] : compressionAttempts(wanted.codec)) {
        const CodecStatus before = status;
        CompressionProperties properties = compressionProperties();
        properties.enableLTR = lowLatency;
        auto session = openSession_({size.width(), size.height(), codec, lowLatency, {}, 0}, properties, &status);
        if (!session)
            continue;
        {
            QMutexLocker lock(&pipelineLock_);
            if (codec != wanted.codec)
                config_.codec = codec;
            lowLatencyActive_ = lowLatency;
        }
        if (codec != wanted.codec)
            streamLog(QStringLiteral("bộ mã hoá HEVC không mở được (mã %1) → lùi về H.264").arg(int(before)));
        configureCompression(*session);
        std::shared_ptr<CompressionSession> previous;
        {
            QMutexLocker lock(&pipelineLock_);
            previous = std::exchange(session_, std::move(session));
        }
        previous.reset();
        streamLog(QStringLiteral("bộ mã hoá: %1 · %2 · %3x%4 · %5 kbit/s")
                      .arg(codecName(codec),
                           lowLatency ? QStringLiteral("độ trễ thấp") : QStringLiteral("chế độ thường"))
                      .arg(size.width())
                      .arg(size.height())
                      .arg(compressionProperties().averageBitRate / 1000));
        return std::nullopt;
    }
    return QStringLiteral("Không tạo được bộ mã hoá (mã %1)").arg(int(status));
}

CompressionProperties ScreenEncoder::compressionProperties() const
{
    QMutexLocker lock(&pipelineLock_);
    CompressionProperties properties;
    properties.averageBitRate = config_.bitrate;
    properties.keyFrameIntervalSeconds = int(config_.keyframeIntervalSeconds);
    properties.expectedFrameRate = int(config_.fps);
    properties.enableLTR = lowLatencyActive_;
    return properties;
}

void ScreenEncoder::configureCompression(CompressionSession& session)
{
    session.configure(compressionProperties());
    repair_.forget();
}

void ScreenEncoder::setBitrate(qint64 bitsPerSecond)
{
    std::shared_ptr<CompressionSession> session;
    {
        QMutexLocker lock(&pipelineLock_);
        if (!session_)
            return;
        session = session_;
        config_.bitrate = bitsPerSecond;
    }
    CompressionProperties properties = compressionProperties();
    properties.dataRateLimit = DataRateLimit::forAverageRate(bitsPerSecond);
    session->configure(properties);
}

void ScreenEncoder::setGrayscale(bool grey)
{
    QMutexLocker lock(&pipelineLock_);
    config_.grayscale = grey;
}

QByteArray ScreenEncoder::parameterSets() const { return repair_.parameterSets(); }

bool ScreenEncoder::canRecoverWithLTR() const
{
    const QList<qint64> acknowledged = repair_.recoverableTokens();
    if (acknowledged.isEmpty())
        return false;
    // The repair predicts from an acknowledged frame, so one must still be among the references.
    const auto session = currentSession();
    return session && session->canRefreshFrom(acknowledged);
}

void ScreenEncoder::acknowledgeLTR(quint64 pts) { repair_.acknowledge(pts); }

void ScreenEncoder::frameLost(quint64 pts)
{
    repair_.lose(pts);
    requestRepair();
}

void ScreenEncoder::requestRepair()
{
    if (canRecoverWithLTR())
        setWantLTRRefresh(true);
    else
        wantKeyframe = true;
}

void ScreenEncoder::viewerAskedForPicture()
{
    {
        QMutexLocker lock(&khungLock_);
        if (framesToKeyFrameOut_ > 0)
            return;
    }
    requestRepair();
}

void ScreenEncoder::resetLTR()
{
    repair_.forget();
    wantKeyframe = true;
}

bool ScreenEncoder::wantLTRRefresh() const { return repair_.wantLTRRefresh(); }

void ScreenEncoder::setWantLTRRefresh(bool want)
{
    repair_.setWantLTRRefresh(want);
    if (want)
        requestPicture(0);
}

qint64 ScreenEncoder::khungDangNen() const
{
    QMutexLocker lock(&khungLock_);
    return khungDangNen_;
}

// Frame path ----------------------------------------------------------------------------------

void ScreenEncoder::encodeFrame(ScreenSample& sample)
{
    if (!sample.picture.luma || !hasSession())
        return;
    const Config running = config();
    noteChanges(sample, running);
    if (passesFramePath(sample, running, clock_()) && compressFrame(sample.picture, changes_.sinceHandedOver()))
        changes_.handedOver();
    requestKeyFramePicture(sample.picture.pts, running);
}

void ScreenEncoder::noteChanges(const ScreenSample& sample, const Config& running)
{
    const bool complete = !sample.info || sample.info->status == 0;
    changes_.add(complete ? sample.changedSamples : std::nullopt);
    // Turning grey, or back, changes the colour of every block; the frame path greys the picture.
    const bool grey = running.grayscale && sample.writableChroma;
    if (std::exchange(greyPictures_, grey) != grey)
        changes_.forget();
}

bool ScreenEncoder::passesFramePath(ScreenSample& sample, const Config& running, double now)
{
    const double frameInterval = 1.0 / double(std::max<qint64>(running.fps, 1));
    if (!wantKeyframe) {
        const auto handlers = callbacks();
        if (handlers->shouldSkipFrame && handlers->shouldSkipFrame()) {
            // The owner cannot take it now; the picture is offered again, as it is then.
            requestPicture(frameInterval);
            return false;
        }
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
        const double fraction = ScreenActivity::dirtyFraction(*sample.info, sample.picture);
        recordDirtyFraction(fraction);
        if (isStatic(fraction, now)) {
            ++soKhungBoViTinh_;
            // A small change still goes out, at the idle rate.
            if (fraction > 0)
                requestPicture(activity_.untilIdleFrame(now, running.idleFps));
            return false;
        }
    } else {
        recordDirtyFraction(1.0);
    }
    activity_.markEncoded(now);
    return true;
}

// A pending key frame or repair always goes out.
bool ScreenEncoder::isStatic(double fraction, double now) const
{
    return !wantKeyframe && !repair_.wantLTRRefresh() && activity_.isStatic(fraction, now, config().idleFps);
}

void ScreenEncoder::requestPicture(double afterSeconds)
{
    std::shared_ptr<CaptureStream> stream;
    {
        QMutexLocker lock(&pipelineLock_);
        stream = stream_;
    }
    if (stream)
        stream->requestPicture(afterSeconds);
}

// The compressor puts a key frame on the first picture past the interval; on a screen where
// nothing changes that picture is the last one, delivered again.
void ScreenEncoder::requestKeyFramePicture(qint64 pts, const Config& running)
{
    const qint64 last = lastKeyFramePts_;
    if (last == noKeyFrame)
        return;
    const qint64 due = last + std::max<qint64>(running.keyframeIntervalSeconds, 1) * 1000000;
    requestPicture(double(due - pts) / 1e6);
}

void ScreenEncoder::noteKeyFrame(qint64 pts)
{
    qint64 last = lastKeyFramePts_;
    while (last == noKeyFrame || pts > last) {
        if (lastKeyFramePts_.compare_exchange_weak(last, pts)) {
            ++keyFramesSeen_;
            return;
        }
    }
}

// A retune held back for the screen's next change runs now that it has changed.
void ScreenEncoder::recordDirtyFraction(double fraction)
{
    activity_.recordDirtyFraction(fraction, clock_());
    if (fraction >= ScreenActivity::staticThreshold)
        gate_.releaseHeld();
}

QList<double> ScreenEncoder::vungDoiGanNhat() const { return activity_.vungDoiGanNhat(clock_()); }

void ScreenEncoder::stampInteraction() { activity_.stampInteraction(clock_()); }

bool ScreenEncoder::compressFrame(const Picture& picture, const std::optional<QList<QRect>>& changedAreas)
{
    const auto session = currentSession();
    if (!session)
        return false;
    FrameOptions options;
    options.forceKeyFrame = wantKeyframe.exchange(false);
    options.changedAreas = changedAreas;
    // The in-flight test comes before the repair and the acknowledgements are taken, so that a
    // dropped frame leaves them to the next one: a viewer waiting for a repair gets it.
    const bool keyFrameByTime = lastKeyFramePts_ != noKeyFrame
        && picture.pts - lastKeyFramePts_ >= std::max<qint64>(config().keyframeIntervalSeconds, 1) * 1000000;
    {
        QMutexLocker lock(&khungLock_);
        if (!options.forceKeyFrame && khungDangNen_ >= inFlightLimit) {
            // The newest picture goes as soon as the compressor has room: the first frame out
            // asks the capture for it.
            pictureOwed_ = true;
            lock.unlock();
            ++soKhungBoViNenBan_;
            return false;
        }
        ++khungDangNen_;
        // Counted before the frame goes in: it may come out before this call returns.
        if (options.forceKeyFrame || keyFrameByTime)
            framesToKeyFrameOut_ = khungDangNen_;
    }
    repair_.takeInto(options);
    const CodecStatus status = session->encodeFrame(
        picture, options, [this](CodecStatus result, const EncodedFrame* frame) { compressionDone(result, frame); });
    if (status != CodecStatus::ok) {
        refuseFrame(status, options);
        return false;
    }
    if (options.forceKeyFrame || keyFrameByTime)
        noteKeyFrame(picture.pts);
    if (keyFrameByTime && activity_.stillFor(longStillScreenSeconds, clock_()))
        gate_.releaseHeld();
    return true;
}

void ScreenEncoder::refuseFrame(CodecStatus status, const FrameOptions& options)
{
    {
        QMutexLocker lock(&khungLock_);
        khungDangNen_ = std::max<qint64>(khungDangNen_ - 1, 0);
        framesToKeyFrameOut_ = std::min(framesToKeyFrameOut_, khungDangNen_);
    }
    // A refused frame must not swallow a key frame, a repair or the acknowledgements that the
    // next frame has to carry.
    repair_.giveBack(options);
    // Asks the capture for the picture again.
    if (options.forceKeyFrame)
        wantKeyframe = true;
    else
        requestPicture(0);
    const qint64 refused = ++soLanNenTruot_;
    if (refused <= loggedRefusals)
        streamLog(QStringLiteral("gửi khung vào bộ nén trượt (mã %1) — đã trả lại chỗ, tổng %2 lần")
                      .arg(int(status))
                      .arg(refused));
}

void ScreenEncoder::compressionDone(CodecStatus status, const EncodedFrame* frame)
{
    bool owed = false;
    {
        QMutexLocker lock(&khungLock_);
        khungDangNen_ = std::max<qint64>(khungDangNen_ - 1, 0);
        framesToKeyFrameOut_ = std::max<qint64>(framesToKeyFrameOut_ - 1, 0);
        owed = std::exchange(pictureOwed_, false);
    }
    if (owed)
        requestPicture(0);
    if (status != CodecStatus::ok)
        return;
    if (frame)
        handleEncodedFrame(*frame);
    else // Left out to keep the rate: the picture is offered again a frame later, as it is then.
        requestPicture(1.0 / double(std::max<qint64>(config().fps, 1)));
}

void ScreenEncoder::handleEncodedFrame(const EncodedFrame& frame)
{
    if (frame.ltrToken)
        repair_.recordToken(quint64(std::max<qint64>(frame.pts, 0)), *frame.ltrToken, frame.keyFrame || frame.refresh);
    if (frame.keyFrame)
        noteKeyFrame(frame.pts);
    const auto handlers = callbacks();
    if (frame.keyFrame) {
        const QByteArray stored = repair_.updateParameterSets(NalUnits::withStartCodes(frame.parameterSets));
        if (!stored.isEmpty() && handlers->onParameters)
            handlers->onParameters(stored);
    }
    const QByteArray accessUnit = NalUnits::toStartCodes(frame.data);
    if (accessUnit.isEmpty() || !handlers->onFrame)
        return;
    handlers->onFrame(accessUnit, frame.pts, frame.keyFrame);
}

} // namespace ryn
