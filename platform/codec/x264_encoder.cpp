#include "platform/codec/video_encoder.h"

#include "platform/codec/block_cost.h"
#include "platform/codec/macroblock_map.h"
#include "platform/codec/nal_units.h"
#include "platform/codec/rate_control.h"
#include "platform/codec/row_shift.h"
#include "platform/codec/x264_parameters.h"

#include <cstdlib>
#include <vector>

namespace ryn {

namespace {

// The real-time setting (bench/encode's table, docs/engine-settings.md). The presets below this one
// lose 2 dB of a scrolling page at every rate. Each slice thread adds a fixed cost to every frame, a
// typed character's too: up to three it is lost in the noise of a quiet screen's figures, and the
// third takes a third off a whole-screen change's time; a fourth takes less off and costs a typed
// character a tenth more.
constexpr const char* realTimePreset = "veryfast";
constexpr int realTimeThreads = 3;
// How far the hexagon search of the real-time preset looks around where a block was.
constexpr int nearSearch = 16;
// The constant quantiser: the quality of every block the rate does not make coarser (lower is
// finer).
constexpr int constantQuantiser = 23;
// The coarsest quantiser a frame is given to keep within the rate, and the factor between x264's
// intra, predicted and bi-predicted quantisers that lets it through (x264 takes no wider one).
constexpr int coarsestQuantiser = 63;
constexpr float widestStepFactor = 10;

// A constant quantiser, chosen frame by frame within the rate by RateControl: a picture costs the
// bits its change needs, so an unchanged screen costs next to nothing instead of being refined up
// to the average rate. x264's own rate control would look at every whole picture at a quarter of
// its size first, and its adaptive quantiser measure every block, which for a typed character
// costs more than encoding it; it can also not be told a rate at one time and a quantiser at
// another, so one encoder serves every rate and a new rate never costs a new encoder and its key
// frame. Scene cuts and weighted prediction, which need the same look, are off too: the session
// places key frames by time.
void applyConstantQuantiser(x264_param_t& p)
{
    p.rc.i_rc_method = X264_RC_CQP;
    p.i_scenecut_threshold = 0;
    p.analyse.i_weighted_pred = X264_WEIGHTP_NONE;
    // Every frame's quantiser is given with it, but x264 keeps them between its constant one's
    // intra and bi-predicted steps, at most 20 each way. Centred here, they reach from the constant
    // quantiser to 63, which x264 carries past the standard's 51 with its dead zone as its own rate
    // control does when a frame would not fit. The centre is used by no frame.
    p.rc.i_qp_constant = (constantQuantiser + coarsestQuantiser) / 2;
    p.rc.f_ip_factor = widestStepFactor;
    p.rc.f_pb_factor = widestStepFactor;
}

// x264's flags for the blocks of a picture: those no changed area reaches are marked constant, which
// x264 encodes as skipped without analysing them while it predicts from the picture just before.
// The flags stay ours: given a function to free them, the x264 we build on frees them before all
// its slice threads are done reading them. A picture is done with when x264_encoder_encode
// returns (no look-ahead, no reordering), so one array serves every picture.
void markConstantBlocks(const MacroblockMap& map, std::vector<uint8_t>& flags)
{
    flags.resize(map.changed.size());
    for (size_t i = 0; i < map.changed.size(); ++i)
        flags[i] = map.changed[i] ? 0 : X264_MBINFO_CONSTANT;
}

x264_picture_t inputOf(const Picture& picture)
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
    return in;
}

class X264Encoder final : public VideoEncoder {
public:
    X264Encoder(x264_t* handle, const CompressionSetup& setup, const CompressionProperties& properties)
        : handle_(handle)
        , control_({constantQuantiser, coarsestQuantiser}, properties.rate, properties.expectedFrameRate,
                   setup.frameCosts)
    {
    }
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
        const QSize size(picture.width, picture.height);
        const bool changeKnown = changedAreas && !forceKeyFrame;
        const MacroblockMap map =
            MacroblockMap::of(changeKnown ? *changedAreas : QList<QRect>{QRect(QPoint(0, 0), size)}, size);
        const double cost = cost_.of(picture, map, forceKeyFrame);
        const int quantiser = control_.quantiserFor(picture.pts, cost, map, forceKeyFrame);
        const std::optional<int> shift = rowShift_.of(picture, map);
        if (!forceKeyFrame)
            searchFor(shift);

        x264_picture_t in = inputOf(picture);
        in.i_pts = frameNumber;
        in.i_type = forceKeyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;
        in.i_qpplus1 = quantiser + 1;
        if (changeKnown) {
            markConstantBlocks(map, blockFlags_);
            in.prop.mb_info = blockFlags_.data();
        }
        x264_picture_t out;
        x264_nal_t* nals = nullptr;
        int count = 0;
        const int bytes = x264_encoder_encode(handle_, &nals, &count, &in, &out);
        if (bytes <= 0 || count <= 0)
            return std::nullopt;
        control_.spent(bytes);
        return Output{QByteArray(reinterpret_cast<const char*>(nals[0].p_payload), bytes), out.b_keyframe != 0,
                      control_.sharpening()};
    }

    // x264 runs at a constant quantiser and takes frame numbers for its times: the rate, the frame
    // rate and the key frames' times are all ours.
    bool retuneRate(const CompressionProperties& properties) override
    {
        control_.setRate(properties.rate, properties.expectedFrameRate);
        return true;
    }

    bool keyFrameWaits(qint64 pts) const override { return control_.keyFrameWaits(pts); }

    bool canInvalidateReferences() const override { return true; }

    // A page moved further than the hexagon search follows gets the uneven multi-hexagon search
    // over the move, for that picture only: on every picture it would cost more than the encoding.
    void searchFor(std::optional<int> shift)
    {
        const int range = shift && std::abs(*shift) > nearSearch ? std::abs(*shift) + nearSearch : 0;
        if (range == wideRange_)
            return;
        x264_param_t p;
        x264_encoder_parameters(handle_, &p);
        p.analyse.i_me_method = range ? X264_ME_UMH : X264_ME_HEX;
        p.analyse.i_me_range = range ? range : nearSearch;
        if (x264_encoder_reconfig(handle_, &p) == 0)
            wideRange_ = range;
    }

    void invalidateReferencesFrom(qint64 frameNumber) override
    {
        x264_encoder_invalidate_reference(handle_, frameNumber);
    }

private:
    x264_t* handle_;
    RateControl control_;
    BlockCost cost_;
    RowShift rowShift_;
    int wideRange_ = 0;
    std::vector<uint8_t> blockFlags_;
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
    applyConstantQuantiser(p);
    // Whole-pixel motion only: a screen's content moves by whole pixels, and x264 then keeps no
    // half-pixel planes of its references, which it would filter in full after every picture,
    // a typed character's included, and which take 40 MB at 1080p.
    p.analyse.i_subpel_refine = 0;
    // The weakest deblocking x264 has: edges between blocks at a quantiser of 27 or finer are then
    // left unfiltered, and x264 passes over them without working out their strength. Text keeps
    // its edges (a typed character 45.1 dB, against 40.1 with the usual strength), the filter no
    // longer walks the whole picture for a typed character, and the coarser frames a narrow link
    // gets, where blocks would show, are still filtered.
    p.i_deblocking_filter_alphac0 = -6;
    p.i_deblocking_filter_beta = -6;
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
    return std::make_unique<X264Encoder>(handle, setup, properties);
}

} // namespace ryn
