#include "host/capture/compressor.h"

#include "base/stream_log.h"
#include "platform/codec/nal_units.h"
#include "platform/codec/rate_control.h"

#include <algorithm>

namespace ryn {

namespace {

QList<std::pair<quint32, bool>> compressionAttempts(quint32 codec)
{
    QList<std::pair<quint32, bool>> attempts{{codec, true}, {codec, false}};
    if (codec != VideoCodec::h264)
        attempts.append({{VideoCodec::h264, true}, {VideoCodec::h264, false}});
    return attempts;
}

qint64 keyFrameInterval(const ScreenEncoderConfig& running)
{
    return std::max<qint64>(running.keyframeIntervalSeconds, 1) * 1000000;
}

} // namespace

QString Compressor::codecName(quint32 codec)
{
    return codec == VideoCodec::hevc ? QStringLiteral("HEVC") : QStringLiteral("H.264");
}

Compressor::Compressor(CompressionSession::Opener openSession, std::function<void(double)> requestPicture,
                       QLatin1String ownerQueue)
    : openSession_(std::move(openSession))
    , requestPicture_(std::move(requestPicture))
    , frameCosts_(std::make_shared<FrameCostMemory>())
    , rateSetters_{ownerQueue, SerialGate::queueLabel}
{
}

// Callbacks -----------------------------------------------------------------------------------

void Compressor::setOnFrame(FrameHandler handler)
{
    callbacks_.change([&](Callbacks& c) { c.onFrame = std::move(handler); });
}

void Compressor::setOnParameters(ParametersHandler handler)
{
    callbacks_.change([&](Callbacks& c) { c.onParameters = std::move(handler); });
}

// Session -------------------------------------------------------------------------------------

Compressor::Opened Compressor::open(QSize size, const Config& running)
{
    Q_ASSERT(gate_.isCurrent());
    CodecStatus status = CodecStatus::ok;
    for (const auto& [codec, lowLatency] : compressionAttempts(running.codec)) {
        const CodecStatus before = status;
        CompressionProperties properties = propertiesFor(running);
        properties.enableLTR = lowLatency;
        const CompressionSetup setup{size.width(), size.height(), codec, lowLatency, {}, 0, 0, frameCosts_};
        auto session = openSession_(setup, properties, &status);
        if (!session)
            continue;
        if (codec != running.codec)
            streamLog(QStringLiteral("bộ mã hoá HEVC không mở được (mã %1) → lùi về H.264").arg(int(before)));
        session->configure(properties);
        repair_.forget();
        std::shared_ptr<CompressionSession> previous;
        {
            QMutexLocker lock(&sessionLock_);
            lowLatencyActive_ = lowLatency;
            previous = std::exchange(session_, std::move(session));
        }
        // Its frames come out on a thread of its own, once the one before has given back its last.
        if (previous)
            previous->invalidate();
        streamLog(QStringLiteral("bộ mã hoá: %1 · %2 · %3x%4 · %5 kbit/s (đường %6 kbit/s)")
                      .arg(codecName(codec),
                           lowLatency ? QStringLiteral("độ trễ thấp") : QStringLiteral("chế độ thường"))
                      .arg(size.width())
                      .arg(size.height())
                      .arg(properties.rate.frameBitsPerSecond / 1000)
                      .arg(properties.rate.linkBitsPerSecond / 1000));
        return {codec, std::nullopt};
    }
    return {running.codec, QStringLiteral("Không tạo được bộ mã hoá (mã %1)").arg(int(status))};
}

// Outside every lock: draining the session waits for its thread, whose callbacks may stop the
// encoder themselves. Only one caller takes the session, so no other close can drain it twice.
void Compressor::close()
{
    std::shared_ptr<CompressionSession> session;
    {
        QMutexLocker lock(&sessionLock_);
        session = std::exchange(session_, nullptr);
    }
    if (session)
        session->invalidate();
}

bool Compressor::hasSession() const { return currentSession() != nullptr; }

std::shared_ptr<CompressionSession> Compressor::currentSession() const
{
    QMutexLocker lock(&sessionLock_);
    return session_;
}

CompressionProperties Compressor::propertiesFor(const Config& running) const
{
    CompressionProperties properties;
    properties.rate = running.rate;
    properties.keyFrameIntervalSeconds = int(running.keyframeIntervalSeconds);
    properties.expectedFrameRate = int(running.fps);
    QMutexLocker lock(&sessionLock_);
    properties.enableLTR = lowLatencyActive_;
    return properties;
}

void Compressor::configure(const Config& running)
{
    Q_ASSERT(gate_.isCurrent());
    if (const auto session = currentSession())
        session->configure(propertiesFor(running));
    repair_.forget();
}

bool Compressor::setRate(const EncoderRate& rate)
{
    Q_ASSERT(rateSetters_.isCurrent());
    const auto session = currentSession();
    if (!session)
        return false;
    session->setRate(rate);
    return true;
}

// Pictures ------------------------------------------------------------------------------------

std::optional<Compressor::Submitted> Compressor::compress(const Picture& picture,
                                                          const std::optional<QList<QRect>>& changedAreas,
                                                          const Config& running)
{
    Q_ASSERT(capture_.isCurrent());
    const auto session = currentSession();
    if (!session)
        return std::nullopt;
    FrameOptions options;
    options.forceKeyFrame = wantKeyframe_.take();
    options.changedAreas = changedAreas;
    const std::optional<qint64> lastKey = lastKeyFramePts();
    const bool keyFrameByTime = lastKey && picture.pts - *lastKey >= keyFrameInterval(running);
    // The in-flight test comes before the repair and the acknowledgements are taken, so that a
    // dropped frame leaves them to the next one: a viewer waiting for a repair gets it.
    {
        QMutexLocker lock(&khungLock_);
        if (!options.forceKeyFrame && khungDangNen_ >= inFlightLimit) {
            // The newest picture goes as soon as the compressor has room: the first frame out
            // asks the capture for it.
            pictureOwed_ = true;
            lock.unlock();
            ++soKhungBoViNenBan_;
            return std::nullopt;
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
        return std::nullopt;
    }
    if (options.forceKeyFrame || keyFrameByTime)
        noteKeyFrame(picture.pts);
    return Submitted{keyFrameByTime};
}

std::optional<qint64> Compressor::lastKeyFramePts() const
{
    const qint64 last = lastKeyFramePts_;
    return last == noKeyFrame ? std::nullopt : std::optional<qint64>(last);
}

void Compressor::refuseFrame(CodecStatus status, const FrameOptions& options)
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
        wantKeyframe_.ask();
    else
        requestPicture_(0);
    const qint64 refused = ++soLanNenTruot_;
    if (refused <= loggedRefusals)
        streamLog(QStringLiteral("gửi khung vào bộ nén trượt (mã %1) — đã trả lại chỗ, tổng %2 lần")
                      .arg(int(status))
                      .arg(refused));
}

void Compressor::compressionDone(CodecStatus status, const EncodedFrame* frame)
{
    Q_ASSERT(output_.isCurrent());
    bool owed = false;
    {
        QMutexLocker lock(&khungLock_);
        khungDangNen_ = std::max<qint64>(khungDangNen_ - 1, 0);
        framesToKeyFrameOut_ = std::max<qint64>(framesToKeyFrameOut_ - 1, 0);
        owed = std::exchange(pictureOwed_, false);
    }
    if (owed)
        requestPicture_(0);
    if (status == CodecStatus::ok && frame)
        handleEncodedFrame(*frame);
}

void Compressor::handleEncodedFrame(const EncodedFrame& frame)
{
    if (frame.ltrToken)
        repair_.recordToken(quint64(std::max<qint64>(frame.pts, 0)), *frame.ltrToken, frame.keyFrame || frame.refresh);
    if (frame.keyFrame)
        noteKeyFrame(frame.pts);
    // A picture made coarse to keep the rate is sharpened by the same picture offered again once
    // the rate has room, until it is as sharp as the encoder makes it.
    sharpening_ = frame.sharpenIn.has_value();
    if (frame.sharpenIn)
        requestPicture_(*frame.sharpenIn);
    const auto handlers = callbacks_.get();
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

void Compressor::noteKeyFrame(qint64 pts)
{
    qint64 last = lastKeyFramePts_;
    while (last == noKeyFrame || pts > last) {
        if (lastKeyFramePts_.compare_exchange_weak(last, pts)) {
            ++keyFramesSeen_;
            return;
        }
    }
}

qint64 Compressor::khungDangNen() const
{
    QMutexLocker lock(&khungLock_);
    return khungDangNen_;
}

// Repair --------------------------------------------------------------------------------------

bool Compressor::canRecoverWithLTR() const
{
    const QList<qint64> acknowledged = repair_.recoverableTokens();
    if (acknowledged.isEmpty())
        return false;
    // The repair predicts from an acknowledged frame, so one must still be among the references.
    const auto session = currentSession();
    return session && session->canRefreshFrom(acknowledged);
}

void Compressor::frameLost(quint64 pts)
{
    repair_.lose(pts);
    requestRepair();
}

void Compressor::requestRepair()
{
    if (canRecoverWithLTR())
        setWantLTRRefresh(true);
    else
        wantKeyframe_.ask();
}

void Compressor::viewerAskedForPicture()
{
    {
        QMutexLocker lock(&khungLock_);
        if (framesToKeyFrameOut_ > 0)
            return;
    }
    requestRepair();
}

void Compressor::resetLTR()
{
    repair_.forget();
    wantKeyframe_.ask();
}

void Compressor::setWantLTRRefresh(bool want)
{
    repair_.setWantLTRRefresh(want);
    if (want)
        requestPicture_(0);
}

} // namespace ryn
