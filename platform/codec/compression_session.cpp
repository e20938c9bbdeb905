#include "platform/codec/compression_session.h"

#include "base/stream_log.h"

#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace ryn {

namespace {

std::unique_ptr<VideoEncoder> openEncoder(const CompressionSetup& setup, const CompressionProperties& properties)
{
    if (setup.width < 2 || setup.height < 2 || setup.width % 2 || setup.height % 2)
        return nullptr;
    if (setup.codec == VideoCodec::hevc)
        return openX265Encoder(setup, properties);
    if (setup.codec == VideoCodec::h264)
        return openX264Encoder(setup, properties);
    return nullptr;
}

// What a running encoder may be told again: everything but whether it keeps references for repair.
bool retunable(const CompressionProperties& a, const CompressionProperties& b) { return a.enableLTR == b.enableLTR; }

bool fits(const Picture& picture, const CompressionSetup& setup)
{
    return picture.pixelFormat == PixelFormat::nv12FullRange && picture.width == setup.width
        && picture.height == setup.height && picture.luma && picture.chroma && picture.lumaStride >= picture.width
        && picture.chromaStride >= picture.width;
}

} // namespace

std::shared_ptr<CompressionSession> CompressionSession::open(const CompressionSetup& setup,
                                                             const CompressionProperties& properties,
                                                             CodecStatus* status)
{
    auto encoder = openEncoder(setup, properties);
    *status = encoder ? CodecStatus::ok : CodecStatus::openFailed;
    if (!encoder)
        return nullptr;
    return std::make_shared<CompressionSession>(setup, properties, std::move(encoder));
}

CompressionSession::CompressionSession(const CompressionSetup& setup, const CompressionProperties& properties,
                                       std::unique_ptr<VideoEncoder> encoder)
    : setup_(setup)
    , properties_(properties)
    , queue_(QString(queueLabel))
{
    adopt(std::move(encoder));
}

CompressionSession::~CompressionSession() { invalidate(); }

CodecStatus CompressionSession::encodeFrame(const Picture& picture, const FrameOptions& options, OutputHandler handler)
{
    if (!fits(picture, setup_))
        return CodecStatus::badPicture;
    // The test and the queueing are one step with respect to invalidate(): once it returns, no
    // frame can slip in behind its drain and call a handler whose owner has gone.
    QMutexLocker lock(&submitLock_);
    if (invalid_)
        return CodecStatus::sessionInvalid;
    queue_.async([this, picture, options, handler = std::move(handler)] { encodeNow(picture, options, handler); });
    return CodecStatus::ok;
}

void CompressionSession::configure(const CompressionProperties& properties)
{
    queue_.async([this, properties] { applyNow(properties); });
}

void CompressionSession::setRate(const EncoderRate& rate)
{
    queue_.async([this, rate] {
        CompressionProperties properties = properties_;
        properties.rate = rate;
        applyNow(properties);
    });
}

void CompressionSession::completeFrames()
{
    queue_.sync([] {});
}

void CompressionSession::invalidate()
{
    {
        QMutexLocker lock(&submitLock_);
        invalid_ = true;
    }
    completeFrames();
}

bool CompressionSession::canRefreshFrom(const QList<qint64>& tokens) const
{
    return repairEnabled() && references_.holdsAny(tokens);
}

bool CompressionSession::repairEnabled() const { return repairEnabled_; }

void CompressionSession::adopt(std::unique_ptr<VideoEncoder> encoder)
{
    encoder_ = std::move(encoder);
    previousEncoded_ = false;
    fresh_ = true;
    parameterSets_ = encoder_->parameterSets();
    references_.clear();
    repairEnabled_ = setup_.lowLatency && properties_.enableLTR && encoder_->canInvalidateReferences();
}

void CompressionSession::encodeNow(const Picture& picture, const FrameOptions& options, const OutputHandler& handler)
{
    const qint64 frameNumber = nextFrameNumber_++;
    references_.acknowledge(options.acknowledgedLTRTokens);
    // A new encoder's first frame is a key frame, asked for or not; one due by time waits while
    // the encoder says it would only have to be sharpened again.
    const bool fresh = std::exchange(fresh_, false);
    const bool keyFrameWaits = encoder_->keyFrameWaits(picture.pts);
    bool keyFrame = fresh || options.forceKeyFrame || (keyFrameDue(picture.pts) && !keyFrameWaits);
    bool refresh = false;
    if (!keyFrame && options.forceLTRRefresh) {
        const auto source = repairEnabled() ? references_.newestAcknowledged() : std::nullopt;
        refresh = source && (keyFrameWaits || !keyFrameDue(picture.pts + keyFrameTakesRepairWithin));
        if (refresh)
            encoder_->invalidateReferencesFrom(*source + 1);
        keyFrame = !refresh;
    }
    // The changed areas tell what differs from the picture submitted before: they hold only when
    // that picture was encoded here, and only for a frame that predicts from it.
    const bool followsPrevious = std::exchange(previousEncoded_, false) && !keyFrame && !refresh;
    const auto output =
        encoder_->encode(picture, frameNumber, keyFrame, followsPrevious ? options.changedAreas : std::nullopt);
    if (!output) {
        handler(CodecStatus::encodeFailed, nullptr);
        return;
    }
    previousEncoded_ = true;
    if (output->keyFrame)
        lastKeyFramePts_ = picture.pts;
    EncodedFrame frame{output->data, picture.pts, output->keyFrame, std::nullopt, {}, refresh, output->sharpenIn};
    if (repairEnabled()) {
        references_.record(frameNumber, frame.keyFrame);
        frame.ltrToken = frameNumber;
    }
    if (frame.keyFrame)
        frame.parameterSets = parameterSets_;
    handler(CodecStatus::ok, &frame);
}

// The interval is a time: pictures left out while the screen is still, or taken at the idle rate,
// must not stretch it, as counting frames would.
bool CompressionSession::keyFrameDue(qint64 pts) const
{
    return lastKeyFramePts_
        && pts - *lastKeyFramePts_ >= qint64(std::max(properties_.keyFrameIntervalSeconds, 1)) * 1000000;
}

void CompressionSession::applyNow(const CompressionProperties& properties)
{
    if (properties == properties_)
        return;
    const bool retuned = retunable(properties, properties_) && encoder_->retuneRate(properties);
    properties_ = properties;
    if (!retuned)
        reopen();
}

void CompressionSession::reopen()
{
    auto reopened = openEncoder(setup_, properties_);
    if (!reopened) {
        streamLog(QStringLiteral("bộ nén không mở lại được với cấu hình mới — giữ bộ nén cũ"));
        return;
    }
    adopt(std::move(reopened));
}

} // namespace ryn
