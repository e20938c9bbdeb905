#include "platform/codec/video_encoder.h"

#include "platform/codec/macroblock_map.h"
#include "platform/codec/nal_units.h"
#include "platform/codec/x264_parameters.h"

#include <cstdlib>

namespace ryn {

namespace {

// The real-time setting, the fastest whose pictures of a scrolling page and of video keep their
// quality at a LAN viewer's rates, 6 and 12 Mbit/s (bench/encode's table, docs/engine-settings.md).
// The presets below this one lose a scrolling page's motion at every rate; more slice threads cost
// the page's quality at 6 Mbit/s (four) or at every rate (eight). At 2.5 Mbit/s, the least that
// keeps the 1080p picture, even the second thread costs the page 5 dB.
constexpr const char* realTimePreset = "veryfast";
constexpr int realTimeThreads = 2;

// Constant quality under the rate's cap: a picture costs the bits its change needs, so an
// unchanged screen costs next to nothing instead of being refined up to the average rate, while
// the VBV keeps every stretch of the stream within the limit the link was given. The quantiser
// does not follow a frame's complexity either (no compression of it): a still screen's frames are
// simple, and a lower quantiser for them would re-encode the whole picture finer and finer.
void applyRate(x264_param_t& p, const CompressionProperties& properties)
{
    const EncoderRate rate = EncoderRate::of(properties);
    p.rc.i_rc_method = X264_RC_CRF;
    p.rc.f_rf_constant = EncoderRate::x264Quality;
    p.rc.f_qcompress = 1.0f;
    p.rc.i_vbv_buffer_size = rate.bufferKbits;
    p.rc.i_vbv_max_bitrate = rate.maxKbps;
}

// x264's flags for the blocks of a picture: those no changed area reaches are marked constant, which
// x264 encodes as skipped without analysing them while it predicts from the picture just before.
// x264 frees the flags with the frame it keeps them in.
uint8_t* constantBlocks(const QList<QRect>& changed, QSize picture)
{
    const MacroblockMap map = MacroblockMap::of(changed, picture);
    auto* flags = static_cast<uint8_t*>(std::malloc(map.changed.size()));
    if (!flags)
        return nullptr;
    for (size_t i = 0; i < map.changed.size(); ++i)
        flags[i] = map.changed[i] ? 0 : X264_MBINFO_CONSTANT;
    return flags;
}

class X264Encoder final : public VideoEncoder {
public:
    explicit X264Encoder(x264_t* handle) : handle_(handle) {}
    ~X264Encoder() override { x264_encoder_close(handle_); }

    QList<QByteArray> parameterSets() const override
    {
        x264_nal_t* nals = nullptr;
        int count = 0;
        const int bytes = x264_encoder_headers(handle_, &nals, &count);
        if (bytes <= 0 || count <= 0)
            return {};
        return NalUnits::parameterSets(QByteArrayView(nals[0].p_payload, bytes), VideoCodec::h264);
    }

    std::optional<Output> encode(const Picture& picture, qint64 frameNumber, bool forceKeyFrame,
                                 const std::optional<QList<QRect>>& changedAreas) override
    {
        x264_picture_t in;
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_NV12;
        in.img.i_plane = 2;
        // x264 reads the planes and never writes them.
        in.img.plane[0] = const_cast<quint8*>(picture.luma);
        in.img.i_stride[0] = picture.lumaStride;
        in.img.plane[1] = const_cast<quint8*>(picture.chroma);
        in.img.i_stride[1] = picture.chromaStride;
        in.i_pts = frameNumber;
        in.i_type = forceKeyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;
        if (changedAreas && !forceKeyFrame) {
            in.prop.mb_info = constantBlocks(*changedAreas, QSize(picture.width, picture.height));
            in.prop.mb_info_free = std::free;
        }

        x264_picture_t out;
        x264_nal_t* nals = nullptr;
        int count = 0;
        const int bytes = x264_encoder_encode(handle_, &nals, &count, &in, &out);
        if (bytes <= 0 || count <= 0)
            return std::nullopt;
        return Output{QByteArray(reinterpret_cast<const char*>(nals[0].p_payload), bytes), out.b_keyframe != 0};
    }

    bool retuneRate(const CompressionProperties& properties) override
    {
        x264_param_t p;
        x264_encoder_parameters(handle_, &p);
        applyRate(p, properties);
        return x264_encoder_reconfig(handle_, &p) == 0;
    }

    bool canInvalidateReferences() const override { return true; }

    void invalidateReferencesFrom(qint64 frameNumber) override
    {
        x264_encoder_invalidate_reference(handle_, frameNumber);
    }

private:
    x264_t* handle_;
};

} // namespace

bool x264Parameters(const CompressionSetup& setup, const CompressionProperties& properties, x264_param_t* out)
{
    x264_param_t& p = *out;
    const QByteArray preset = setup.speedPreset.isEmpty() ? QByteArray(realTimePreset) : setup.speedPreset;
    if (x264_param_default_preset(&p, preset.constData(), setup.lowLatency ? "zerolatency" : nullptr) < 0)
        return false;
    p.i_log_level = X264_LOG_WARNING;
    p.i_threads = setup.threads > 0 ? setup.threads : realTimeThreads;
    p.i_width = setup.width;
    p.i_height = setup.height;
    p.i_csp = X264_CSP_NV12;
    p.i_fps_num = uint32_t(std::max(properties.expectedFrameRate, 1));
    p.i_fps_den = 1;
    // Frame numbers are the time stamps; a variable-rate input would cost a frame of delay.
    p.b_vfr_input = 0;
    // The session places key frames by time; the encoder adds none by counting frames.
    p.i_keyint_max = X264_KEYINT_MAX_INFINITE;
    p.b_open_gop = 0;
    // Real time: no frame reordering, no look-ahead, threads that split a frame rather than
    // hold several, so every frame comes back at once.
    p.i_bframe = 0;
    p.rc.i_lookahead = 0;
    p.rc.b_mb_tree = 0;
    p.i_sync_lookahead = 0;
    p.b_sliced_threads = 1;
    // Pictures may come with the blocks that did not change marked (`mb_info`).
    p.analyse.b_mb_info = 1;
    // Keeping more frames as references than the search uses costs memory, not time, and lets a
    // repair predict from a frame the viewer has confirmed.
    if (setup.lowLatency && properties.enableLTR)
        p.i_dpb_size = VideoEncoder::repairWindowOf(setup);
    applyRate(p, properties);
    // Parameter sets travel out of band; frames carry slices only, length-prefixed.
    p.b_repeat_headers = 0;
    p.b_annexb = 0;
    p.vui.b_fullrange = PictureColour::fullRange ? 1 : 0;
    p.vui.i_colorprim = PictureColour::primaries;
    p.vui.i_transfer = PictureColour::transfer;
    p.vui.i_colmatrix = PictureColour::matrix;
    return x264_param_apply_profile(&p, "high") == 0;
}

std::unique_ptr<VideoEncoder> openX264Encoder(const CompressionSetup& setup, const CompressionProperties& properties)
{
    x264_param_t p;
    if (!x264Parameters(setup, properties, &p))
        return nullptr;
    x264_t* handle = x264_encoder_open(&p);
    if (!handle)
        return nullptr;
    return std::make_unique<X264Encoder>(handle);
}

} // namespace ryn
