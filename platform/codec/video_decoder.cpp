/*
 * Runs libavcodec's H.264 or HEVC decoder behind VideoDecoder. State opens the context with slice
 * threads and low delay, optionally with a configuration record as extradata, and reuses one
 * padded buffer and one packet for every send. decode sends one access unit, receives at most one
 * frame, and turns an 8-bit planar 4:2:0 frame into a DecodedPicture holding its own clone of that
 * frame. A failed open leaves state_ null; isOpen reports this, and decode and flush check for it.
 */
#include "platform/codec/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstring>
#include <mutex>
#include <vector>

namespace ryn {

struct VideoDecoder::State {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The access unit with the zeroed tail libavcodec reads past the end.
    std::vector<uint8_t> padded;

    ~State()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }

    bool open(quint32 codec, const QByteArray& configuration, int threads)
    {
        // What a damaged stream makes libavcodec say is no news: the failure comes back as a status.
        static std::once_flag quiet;
        // av_log_set_level is process-wide, so it is set once for all decoders.
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
        const AVCodec* decoder = avcodec_find_decoder(codec == VideoCodec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
        if (!decoder || !(context = avcodec_alloc_context3(decoder)))
            return false;
        context->thread_count = threads;
        // Slice threading splits one picture across threads. Frame threading would instead hold
        // pictures back by a frame per thread.
        context->thread_type = FF_THREAD_SLICE;
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (!configuration.isEmpty()) {
            // libavcodec needs zeroed padding after extradata as well. av_mallocz supplies it, and
            // avcodec_free_context frees it with the context.
            context->extradata = static_cast<uint8_t*>(av_mallocz(size_t(configuration.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!context->extradata)
                return false;
            memcpy(context->extradata, configuration.constData(), size_t(configuration.size()));
            context->extradata_size = int(configuration.size());
        }
        // On any failure here the constructor drops State, and the destructor frees whatever was
        // already allocated.
        if (avcodec_open2(context, decoder, nullptr) < 0)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet && frame;
    }

    bool send(QByteArrayView accessUnit)
    {
        // assign reuses the vector's capacity, so units of similar size stop reallocating after
        // the first few.
        padded.assign(accessUnit.begin(), accessUnit.end());
        padded.resize(padded.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = padded.data();
        packet->size = int(accessUnit.size());
        return avcodec_send_packet(context, packet) >= 0;
    }
};

namespace {

bool isPlanar420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// The picture keeps its own reference to the frame's buffers.
std::optional<DecodedPicture> pictureOf(const AVFrame* decoded)
{
    // av_frame_clone takes new references on the same buffers. The plane pointers below therefore
    // stay valid while any copy of the picture holds storage, even after the decoder's working
    // frame is unreferenced.
    std::shared_ptr<AVFrame> frame(av_frame_clone(decoded), [](AVFrame* f) { av_frame_free(&f); });
    if (!frame)
        return std::nullopt;
    DecodedPicture out;
    out.width = frame->width;
    out.height = frame->height;
    out.luma = frame->data[0];
    out.lumaStride = frame->linesize[0];
    out.cb = frame->data[1];
    out.cbStride = frame->linesize[1];
    out.cr = frame->data[2];
    out.crStride = frame->linesize[2];
    // The YUVJ pixel formats imply full range even when color_range is left unspecified.
    out.fullRange = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P;
    out.matrix = int(frame->colorspace);
    out.keyFrame = frame->key_frame != 0;
    out.corrupt = (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0;
    out.storage = std::move(frame);
    return out;
}

} // namespace

VideoDecoder::VideoDecoder(quint32 codec, const QByteArray& configuration, Setup setup)
    : state_(std::make_unique<State>())
{
    if (!state_->open(codec, configuration, setup.threads))
        state_.reset();
}

VideoDecoder::VideoDecoder(quint32 codec, Setup setup) : VideoDecoder(codec, QByteArray(), setup) {}

VideoDecoder::VideoDecoder(const VideoFormat& format, Setup setup)
    : VideoDecoder(format.codec(), format.decoderConfiguration(), setup)
{
    // Stored after the delegated constructor has run, whether or not opening succeeded.
    format_ = format;
}

VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::isOpen() const { return state_ != nullptr; }

std::optional<DecodedPicture> VideoDecoder::decode(QByteArrayView accessUnit, CodecStatus* status)
{
    const auto fail = [status] {
        if (status)
            *status = CodecStatus::decodeFailed;
        return std::nullopt;
    };
    if (!state_ || !state_->send(accessUnit))
        return fail();
    // The status becomes ok once the unit is accepted. A unit that completes no picture then
    // returns nothing with status ok.
    if (status)
        *status = CodecStatus::ok;
    if (avcodec_receive_frame(state_->context, state_->frame) < 0)
        return std::nullopt;
    std::optional<DecodedPicture> picture;
    // Any other pixel format, such as 10-bit or 4:4:4, is reported as decodeFailed.
    if (isPlanar420(state_->frame->format))
        picture = pictureOf(state_->frame);
    // The clone keeps its own reference, so the working frame is released for the next receive in
    // every case.
    av_frame_unref(state_->frame);
    if (!picture)
        return fail();
    return picture;
}

void VideoDecoder::flush()
{
    if (state_)
        avcodec_flush_buffers(state_->context);
}

} // namespace ryn
