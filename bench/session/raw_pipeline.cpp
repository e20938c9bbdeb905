/*
 * Measures the delay of a bare capture-and-codec pipeline with no session around it. Each
 * iteration draws a stamped frame, grabs the root window through MIT-SHM, converts BGR0 to NV12
 * with swscale, encodes it with x264, and decodes it with libavcodec. The stamp read from the
 * decoded picture is then matched to the drawn one. The delay is measured from drawing to
 * decoding, in milliseconds. `ShmScreen` owns the X connection, the image and the shared segment,
 * and every library object is freed at the end whether setup succeeded or not.
 */
#include "bench/session/raw_pipeline.h"

#include "base/media_time.h"
#include "bench/session/frame_stamp.h"
#include "bench/session/screen_drawer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}
#include <x264.h>

#include <cstdio>
#include <memory>

namespace ryn::bench {

namespace {

// The first frames (a key frame, cold caches) are left out.
constexpr int warmUpFrames = 5;

// Holds one shared-memory XImage the size of the screen, refilled in place by each `grab`;
// `isOpen` is true only when every setup step reached the attach.
class ShmScreen {
public:
    explicit ShmScreen(const QByteArray& name, QSize size)
    {
        display_ = XOpenDisplay(name.constData());
        if (!display_)
            return;
        const int screen = DefaultScreen(display_);
        root_ = RootWindow(display_, screen);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), unsigned(DefaultDepth(display_, screen)),
                                 ZPixmap, nullptr, &info_, unsigned(size.width()), unsigned(size.height()));
        if (!image_)
            return;
        info_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(image_->height), IPC_CREAT | 0600);
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        // Marking the segment for removal right after attaching lets the system free it once the X
        // server and this process have both detached, even if this process dies first.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        attached_ = XShmAttach(display_, &info_);
    }
    ~ShmScreen()
    {
        if (attached_)
            XShmDetach(display_, &info_);
        if (image_) {
            shmdt(info_.shmaddr);
            // Clearing the data pointer stops XDestroyImage from freeing shared memory it did not
            // allocate.
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        if (display_)
            XCloseDisplay(display_);
    }

    bool isOpen() const { return attached_; }
    // Overwrites the same buffer each time, so `pixels()` is valid only until the next grab.
    bool grab() { return XShmGetImage(display_, root_, image_, 0, 0, AllPlanes); }
    const quint8* pixels() const { return reinterpret_cast<const quint8*>(image_->data); }
    int stride() const { return image_->bytes_per_line; }

private:
    Display* display_ = nullptr;
    Window root_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
    bool attached_ = false;
};

x264_t* openEncoder(QSize size, qint64 bitsPerSecond)
{
    x264_param_t p;
    // The zerolatency tune turns off lookahead and B-frames, so each encode call normally returns
    // the frame just given.
    if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0)
        return nullptr;
    p.i_log_level = X264_LOG_NONE;
    p.i_width = size.width();
    p.i_height = size.height();
    p.i_csp = X264_CSP_NV12;
    p.i_fps_num = 30;
    p.i_fps_den = 1;
    p.b_sliced_threads = 1;
    // VBV values are in kbit/s and kbit: at 8,000,000 bit/s the ceiling is 8000 and the buffer
    // 12000, which is 1.5 seconds of data.
    p.rc.i_vbv_max_bitrate = int(bitsPerSecond / 1000);
    p.rc.i_vbv_buffer_size = int(bitsPerSecond * 3 / 2000);
    return x264_encoder_open(&p);
}

AVCodecContext* openDecoder()
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context)
        return nullptr;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Slice threading, with a thread count of 0 left to libavcodec, avoids the frames that frame
    // threading holds back.
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 0;
    // On failure the context is freed and set to null, so the caller sees null.
    if (avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

// The stamp a decoded frame shows.
std::optional<quint16> stampOf(const AVFrame& frame, QSize screen)
{
    DecodedPicture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.luma = frame.data[0];
    picture.lumaStride = frame.linesize[0];
    picture.cb = frame.data[1];
    picture.cbStride = frame.linesize[1];
    picture.cr = frame.data[2];
    picture.crStride = frame.linesize[2];
    return FrameStamp::read(picture, screen);
}

} // namespace

std::vector<double> rawPipelineDelays(ScreenDrawer& drawer, const QByteArray& display, qint64 bitsPerSecond,
                                      int frames)
{
    const QSize size = drawer.screen();
    ShmScreen screen(display, size);
    SwsContext* converter = sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGR0, size.width(), size.height(),
                                           AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    x264_t* encoder = openEncoder(size, bitsPerSecond);
    AVCodecContext* decoder = openDecoder();
    AVPacket* packet = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    // NV12 is a full-size luma plane followed by an interleaved chroma plane of half the height;
    // for 1920x1080 that is 3,110,400 bytes.
    std::vector<quint8> nv12(size_t(size.width()) * size_t(size.height()) * 3 / 2);
    std::vector<double> delays;
    if (!screen.isOpen() || !converter || !encoder || !decoder || !packet || !decoded)
        std::fprintf(stderr, "raw pipeline: a library could not be set up\n");
    else
        for (int index = 0; index < warmUpFrames + frames; ++index) {
            // The frame is drawn before the grab so the grabbed picture should carry this frame's
            // stamp.
            const DrawnFrame frame = drawer.drawNext();
            if (!screen.grab())
                break;
            const quint8* const in[4] = {screen.pixels(), nullptr, nullptr, nullptr};
            const int inStride[4] = {screen.stride(), 0, 0, 0};
            quint8* const out[4] = {nv12.data(), nv12.data() + size.width() * size.height(), nullptr, nullptr};
            const int outStride[4] = {size.width(), size.width(), 0, 0};
            sws_scale(converter, in, inStride, 0, size.height(), out, outStride);
            x264_picture_t picture;
            x264_picture_t encoded;
            x264_picture_init(&picture);
            picture.img.i_csp = X264_CSP_NV12;
            picture.img.i_plane = 2;
            picture.img.plane[0] = out[0];
            picture.img.plane[1] = out[1];
            picture.img.i_stride[0] = picture.img.i_stride[1] = size.width();
            // The index is the pts, one per loop pass, matching the encoder's 30/1 frame rate.
            picture.i_pts = index;
            x264_nal_t* nals = nullptr;
            int count = 0;
            const int bytes = x264_encoder_encode(encoder, &nals, &count, &picture, &encoded);
            // No output (0) or an error (negative) skips the frame without a delay.
            if (bytes <= 0)
                continue;
            // x264 lays a frame's NAL units out back to back, so the first payload with the total
            // byte count covers them all.
            packet->data = nals[0].p_payload;
            packet->size = bytes;
            // A decoder that has no picture ready yet yields no delay for this frame.
            if (avcodec_send_packet(decoder, packet) < 0 || avcodec_receive_frame(decoder, decoded) < 0)
                continue;
            const double done = mediaTime();
            // Warm-up frames and frames whose decoded stamp does not match the one just drawn are
            // left out of the delays.
            if (index >= warmUpFrames && stampOf(*decoded, size) == frame.stamp)
                delays.push_back((done - frame.drawnAt) * 1000);
        }
    // The free functions are called even when setup failed part way, and each accepts a null
    // object.
    av_frame_free(&decoded);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    if (encoder)
        x264_encoder_close(encoder);
    sws_freeContext(converter);
    return delays;
}

} // namespace ryn::bench
