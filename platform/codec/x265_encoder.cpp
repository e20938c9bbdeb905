#include "platform/codec/video_encoder.h"

#include "platform/codec/nal_units.h"
#include "platform/codec/x265_parameters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ryn {

namespace {

// As for H.264: constant quality, capped by the VBV at the link's rate, its buffer the link's half
// second. x265 has no rate for the frames between key frames apart from the link's.
constexpr double constantQuality = 25;

void applyRate(x265_param& p, const CompressionProperties& properties)
{
    const auto kilobits = [](double bits) { return int(std::lround(bits / 1000.0)); };
    p.rc.rateControlMode = X265_RC_CRF;
    p.rc.rfConstant = constantQuality;
    p.rc.qCompress = 1.0;
    p.rc.vbvBufferSize = kilobits(properties.rate.bufferBits());
    p.rc.vbvMaxBitrate = kilobits(double(properties.rate.linkBitsPerSecond));
}

class X265Encoder final : public VideoEncoder {
public:
    X265Encoder(x265_encoder* handle, X265Params param, int width, int height)
        : handle_(handle)
        , param_(std::move(param))
        , chromaWidth_(width / 2)
        , chromaHeight_(height / 2)
        , cb_(size_t(chromaWidth_) * size_t(chromaHeight_))
        , cr_(cb_.size())
    {
    }
    ~X265Encoder() override { x265_encoder_close(handle_); }

    QList<QByteArray> parameterSets() const override
    {
        x265_nal* nals = nullptr;
        uint32_t count = 0;
        const int bytes = x265_encoder_headers(handle_, &nals, &count);
        if (bytes <= 0 || count == 0)
            return {};
        return NalUnits::parameterSets(QByteArrayView(nals[0].payload, bytes), VideoCodec::hevc);
    }

    std::optional<Output> encode(const Picture& picture, qint64 frameNumber, bool forceKeyFrame,
                                 const std::optional<QList<QRect>>&) override
    {
        // x265 takes no map of the blocks left as they were: it looks at every one.
        // x265 takes planar 4:2:0 only; the interleaved chroma is split into two scratch planes.
        splitChroma(picture);
        x265_picture in;
        x265_picture_init(param_.get(), &in);
        in.colorSpace = X265_CSP_I420;
        in.bitDepth = 8;
        in.planes[0] = const_cast<quint8*>(picture.luma);
        in.stride[0] = picture.lumaStride;
        in.planes[1] = cb_.data();
        in.stride[1] = chromaWidth_;
        in.planes[2] = cr_.data();
        in.stride[2] = chromaWidth_;
        in.pts = frameNumber;
        in.sliceType = forceKeyFrame ? X265_TYPE_IDR : X265_TYPE_AUTO;

        x265_picture out;
        x265_picture_init(param_.get(), &out);
        x265_nal* nals = nullptr;
        uint32_t count = 0;
        if (x265_encoder_encode(handle_, &nals, &count, &in, &out) <= 0 || count == 0)
            return std::nullopt;
        qsizetype bytes = 0;
        for (uint32_t i = 0; i < count; ++i)
            bytes += nals[i].sizeBytes;
        return Output{QByteArray(reinterpret_cast<const char*>(nals[0].payload), bytes), out.sliceType == X265_TYPE_IDR,
                      std::nullopt};
    }

    // x265 3.5 takes a new rate through x265_encoder_reconfig but its rate control keeps the old
    // quantiser for dozens of frames (and refuses outright when the rate would change the level),
    // so a change of what it runs by reopens the encoder: the next frame is a key frame at the new
    // rate. A change of nothing it reads (the frames' own rate within the link's, the key frames'
    // interval, which is ours) leaves it as it is.
    bool retuneRate(const CompressionProperties& properties) override
    {
        x265_param wanted = *param_;
        applyRate(wanted, properties);
        return wanted.rc.vbvBufferSize == param_->rc.vbvBufferSize && wanted.rc.vbvMaxBitrate == param_->rc.vbvMaxBitrate
            && param_->fpsNum == uint32_t(std::max(properties.expectedFrameRate, 1));
    }

    // x265 sizes its key frames itself, within its buffer.
    bool keyFrameWaits(qint64) const override { return false; }

    bool canInvalidateReferences() const override { return false; }
    void invalidateReferencesFrom(qint64) override {}

private:
    void splitChroma(const Picture& picture)
    {
        for (int y = 0; y < chromaHeight_; ++y) {
            const quint8* row = picture.chroma + qsizetype(y) * picture.chromaStride;
            quint8* cb = cb_.data() + qsizetype(y) * chromaWidth_;
            quint8* cr = cr_.data() + qsizetype(y) * chromaWidth_;
            for (int x = 0; x < chromaWidth_; ++x) {
                cb[x] = row[2 * x];
                cr[x] = row[2 * x + 1];
            }
        }
    }

    x265_encoder* handle_;
    X265Params param_;
    int chromaWidth_;
    int chromaHeight_;
    std::vector<quint8> cb_;
    std::vector<quint8> cr_;
};

} // namespace

X265Params x265Parameters(const CompressionSetup& setup, const CompressionProperties& properties)
{
    X265Params p(x265_param_alloc());
    const QByteArray preset = setup.speedPreset.isEmpty() ? QByteArray("ultrafast") : setup.speedPreset;
    if (!p || x265_param_default_preset(p.get(), preset.constData(), setup.lowLatency ? "zerolatency" : nullptr) < 0)
        return nullptr;
    p->logLevel = X265_LOG_WARNING;
    if (setup.threads > 0)
        x265_param_parse(p.get(), "pools", QByteArray::number(setup.threads).constData());
    p->sourceWidth = setup.width;
    p->sourceHeight = setup.height;
    p->internalCsp = X265_CSP_I420;
    p->fpsNum = uint32_t(std::max(properties.expectedFrameRate, 1));
    p->fpsDenom = 1;
    // The session places key frames by time; the encoder adds none by counting frames.
    p->keyframeMax = -1;
    // Forced key frames must be IDR frames that a decoder can start from.
    p->bOpenGOP = 0;
    // Real time: no reordering, no look-ahead, one frame in the encoder at a time.
    p->bframes = 0;
    p->lookaheadDepth = 0;
    p->lookaheadSlices = 0;
    p->frameNumThreads = 1;
    applyRate(*p, properties);
    p->bRepeatHeaders = 0;
    p->bAnnexB = 0;
    p->bEmitInfoSEI = 0;
    p->vui.bEnableVideoSignalTypePresentFlag = 1;
    p->vui.bEnableVideoFullRangeFlag = PictureColour::fullRange ? 1 : 0;
    p->vui.bEnableColorDescriptionPresentFlag = 1;
    p->vui.colorPrimaries = PictureColour::primaries;
    p->vui.transferCharacteristics = PictureColour::transfer;
    p->vui.matrixCoeffs = PictureColour::matrix;
    if (x265_param_apply_profile(p.get(), "main") < 0)
        return nullptr;
    return p;
}

std::unique_ptr<VideoEncoder> openX265Encoder(const CompressionSetup& setup, const CompressionProperties& properties)
{
    X265Params p = x265Parameters(setup, properties);
    if (!p)
        return nullptr;
    x265_encoder* handle = x265_encoder_open(p.get());
    if (!handle)
        return nullptr;
    return std::make_unique<X265Encoder>(handle, std::move(p), setup.width, setup.height);
}

} // namespace ryn
