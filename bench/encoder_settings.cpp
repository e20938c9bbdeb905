#include "bench/encoder_settings.h"

#include "base/media_time.h"
#include "bench/bench_report.h"
#include "bench/desktop_pictures.h"
#include "platform/codec/testing/psnr.h"
#include "platform/codec/video_decoder.h"
#include "platform/codec/x264_parameters.h"

#include <cstdio>
#include <thread>
#include <vector>

namespace ryn::bench {

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
// What the link adaptation gives a viewer on a steady local network.
constexpr qint64 lanBitsPerSecond = 6000000;
// The first pictures (a key frame, cold caches) are left out of the figures.
constexpr int warmUpFrames = 5;
constexpr int measuredFrames = 60;

struct Setting {
    const char* preset;
    int threads;
    // The average-rate control the encoder used before, in place of capped constant quality.
    bool averageRate = false;
};

struct Row {
    double p50Ms = 0;
    double p99Ms = 0;
    double kiloBytesPerSecond = 0;
    double lumaPsnr = 0;
};

// Opens libx264 as our compressor does for a screen of this size, with the parameter sets in band
// so that a decoder for start-code streams takes the frames as they come.
x264_t* open(const Setting& setting, int framesPerSecond)
{
    CompressionSetup setup{width, height, VideoCodec::h264, true, setting.preset, setting.threads};
    CompressionProperties properties;
    properties.averageBitRate = lanBitsPerSecond;
    properties.expectedFrameRate = framesPerSecond;
    properties.enableLTR = true;
    x264_param_t p;
    if (!x264Parameters(setup, properties, &p))
        return nullptr;
    if (setting.averageRate) {
        p.rc.i_rc_method = X264_RC_ABR;
        p.rc.i_bitrate = int(lanBitsPerSecond / 1000);
    }
    p.b_annexb = 1;
    p.b_repeat_headers = 1;
    return x264_encoder_open(&p);
}

std::optional<Row> measure(const Setting& setting, DesktopPictures& pictures)
{
    x264_t* encoder = open(setting, pictures.framesPerSecond());
    if (!encoder)
        return std::nullopt;
    VideoDecoder decoder(VideoCodec::h264);
    std::vector<double> times;
    std::vector<double> quality;
    qint64 bytes = 0;
    x264_picture_t in;
    x264_picture_t out;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_NV12;
    in.img.i_plane = 2;
    for (int index = 0; index < warmUpFrames + measuredFrames; ++index) {
        const Picture picture = pictures.picture(index);
        in.img.plane[0] = const_cast<quint8*>(picture.luma);
        in.img.i_stride[0] = picture.lumaStride;
        in.img.plane[1] = const_cast<quint8*>(picture.chroma);
        in.img.i_stride[1] = picture.chromaStride;
        in.i_pts = index;
        x264_nal_t* nals = nullptr;
        int count = 0;
        const double start = mediaTime();
        const int size = x264_encoder_encode(encoder, &nals, &count, &in, &out);
        const double took = (mediaTime() - start) * 1000;
        if (size <= 0)
            continue;
        const auto decoded = decoder.decode(QByteArrayView(nals[0].p_payload, size));
        if (index < warmUpFrames || !decoded)
            continue;
        times.push_back(took);
        bytes += size;
        quality.push_back(testing::lumaPsnr(*decoded, picture));
    }
    x264_encoder_close(encoder);
    if (times.empty())
        return std::nullopt;
    double psnrSum = 0;
    for (double value : quality)
        psnrSum += value;
    return Row{percentile(times, 0.5), percentile(times, 0.99),
               double(bytes) / double(times.size()) * pictures.framesPerSecond() / 1000,
               psnrSum / double(quality.size())};
}

} // namespace

void printEncoderSettings()
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<Setting> settings{{"veryfast", cores, true}};
    for (const char* preset : {"ultrafast", "superfast", "veryfast"})
        for (int threads : {1, 2, 4, cores})
            settings.push_back({preset, threads});
    std::vector<std::unique_ptr<DesktopPictures>> workloads;
    workloads.push_back(scrollingPage(width, height, warmUpFrames + measuredFrames));
    workloads.push_back(typingOnPage(width, height));
    workloads.push_back(movingPicture(width, height));
    std::printf("x264 at 1080p, %.0f Mbit/s: ms per frame p50/p99, kB/s, luma PSNR dB\n", lanBitsPerSecond / 1e6);
    std::printf("%-24s", "setting");
    for (const auto& workload : workloads)
        std::printf(" | %-28s", workload->name().c_str());
    std::printf("\n");
    for (const Setting& setting : settings) {
        char label[64];
        std::snprintf(label, sizeof label, "%s %s %d", setting.preset, setting.averageRate ? "avg-rate" : "capped-q",
                      setting.threads);
        std::printf("%-24s", label);
        for (const auto& workload : workloads) {
            const auto row = measure(setting, *workload);
            if (row)
                std::printf(" | %5.1f %5.1f %7.1f %6.2f", row->p50Ms, row->p99Ms, row->kiloBytesPerSecond, row->lumaPsnr);
            else
                std::printf(" | %-28s", "failed");
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

} // namespace ryn::bench
