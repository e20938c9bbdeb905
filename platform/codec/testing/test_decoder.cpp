/*
 * Wraps a single-threaded, low-delay libavcodec H.264 or HEVC decoder for tests. decode pads each
 * access unit, sends it and takes at most one frame. It copies the frame's three planes into
 * packed QByteArrays, so the returned picture owns its samples and the AVFrame can be released at
 * once. psnr scores such a packed picture against an NV12 source.
 */
#include "platform/codec/testing/test_decoder.h"

#include "platform/codec/compression_types.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>

namespace ryn::testing {

struct TestDecoder::State {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~State()
    {
        // Freed in reverse order of allocation. Each libav free call accepts a null pointer, so a
        // partly built State also tears down.
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

TestDecoder::TestDecoder(quint32 codec) : state_(std::make_unique<State>())
{
    // Any codec other than hevc opens the H.264 decoder.
    const AVCodec* decoder = avcodec_find_decoder(codec == VideoCodec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    state_->context = avcodec_alloc_context3(decoder);
    // One thread and low delay make each complete access unit yield its picture from the same
    // decode call.
    state_->context->thread_count = 1;
    state_->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(state_->context, decoder, nullptr);
    state_->packet = av_packet_alloc();
    state_->frame = av_frame_alloc();
}

TestDecoder::~TestDecoder() = default;

namespace {

QByteArray plane(const AVFrame* frame, int index, int width, int height)
{
    QByteArray out;
    // Copies width bytes per row and skips the rest of linesize, so the output is packed: a
    // 320×240 luma plane becomes exactly 76800 bytes.
    for (int row = 0; row < height; ++row)
        out.append(reinterpret_cast<const char*>(frame->data[index] + qsizetype(row) * frame->linesize[index]), width);
    return out;
}

} // namespace

std::optional<DecodedPicture> TestDecoder::decode(QByteArrayView annexB)
{
    QByteArray padded(annexB.toByteArray());
    // libavcodec may read past the end of its input, so zeroed padding follows the data while the
    // packet size counts only the real bytes.
    padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
    state_->packet->data = reinterpret_cast<uint8_t*>(padded.data());
    state_->packet->size = int(annexB.size());
    if (avcodec_send_packet(state_->context, state_->packet) < 0)
        return std::nullopt;
    // A refused unit and a unit that completes no picture both give nothing.
    if (avcodec_receive_frame(state_->context, state_->frame) < 0)
        return std::nullopt;
    const AVFrame* f = state_->frame;
    DecodedPicture out;
    out.width = f->width;
    out.height = f->height;
    out.y = plane(f, 0, f->width, f->height);
    out.cb = plane(f, 1, f->width / 2, f->height / 2);
    out.cr = plane(f, 2, f->width / 2, f->height / 2);
    out.fullRange = f->color_range == AVCOL_RANGE_JPEG;
    out.matrix = int(f->colorspace);
    out.keyFrame = f->key_frame != 0;
    out.corrupt = (f->flags & AV_FRAME_FLAG_CORRUPT) != 0 || f->decode_error_flags != 0;
    // The planes are already copied, so the frame's buffers are released before the next receive
    // reuses the frame.
    av_frame_unref(state_->frame);
    return out;
}

double psnr(const DecodedPicture& decoded, const Picture& source)
{
    if (decoded.width != source.width || decoded.height != source.height)
        return 0;
    double squares = 0;
    qint64 samples = 0;
    auto add = [&](int a, int b) {
        squares += double((a - b) * (a - b));
        ++samples;
    };
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            add(quint8(decoded.y[qsizetype(y) * source.width + x]), source.luma[qsizetype(y) * source.lumaStride + x]);
    for (int y = 0; y < source.height / 2; ++y)
        for (int x = 0; x < source.width / 2; ++x) {
            const quint8* pair = source.chroma + qsizetype(y) * source.chromaStride + 2 * x;
            // Decoded chroma planes are packed at width/2 samples per row, while the source's
            // interleaved rows are stepped through by chromaStride.
            const qsizetype at = qsizetype(y) * (source.width / 2) + x;
            add(quint8(decoded.cb[at]), pair[0]);
            add(quint8(decoded.cr[at]), pair[1]);
        }
    const double mse = squares / double(samples);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace ryn::testing
