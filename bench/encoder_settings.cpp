#include "bench/encoder_settings.h"

#include "base/media_time.h"
#include "bench/bench_report.h"
#include "bench/desktop_pictures.h"
#include "platform/codec/nal_units.h"
#include "platform/codec/testing/psnr.h"
#include "platform/codec/video_decoder.h"
#include "platform/codec/video_encoder.h"

#include <cstdio>
#include <thread>
#include <vector>

namespace ryn::bench {

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
// The rate caps a viewer of the whole 1080p picture is given: the least at which the adaptation
// keeps that width, a local network's, a fast one's.
constexpr qint64 capsBitsPerSecond[] = {2500000, 6000000, 12000000};
// The first pictures (a key frame, cold caches) are left out of the figures.
constexpr int warmUpFrames = 5;
constexpr int measuredFrames = 60;

struct Setting {
    const char* preset;
    int threads;
};

struct Row {
    double p50Ms = 0;
    double p99Ms = 0;
    double kiloBytesPerSecond = 0;
    double lumaPsnr = 0;
};

// Our encoder as the compressor opens it, at this setting and cap, given the changed areas the
// capture would give; its frames decoded as a viewer does.
std::optional<Row> measure(const Setting& setting, qint64 cap, DesktopPictures& pictures)
{
    CompressionSetup setup{width, height, VideoCodec::h264, true, setting.preset, setting.threads};
    CompressionProperties properties;
    properties.rate = EncoderRate::of(cap);
    properties.expectedFrameRate = pictures.framesPerSecond();
    properties.enableLTR = true;
    const auto encoder = openX264Encoder(setup, properties);
    if (!encoder)
        return std::nullopt;
    const QByteArray parameterSets = NalUnits::withStartCodes(encoder->parameterSets());
    VideoDecoder decoder(VideoCodec::h264);
    std::vector<double> times;
    std::vector<double> quality;
    qint64 bytes = 0;
    for (int index = 0; index < warmUpFrames + measuredFrames; ++index) {
        const Picture picture = pictures.picture(index);
        const double start = mediaTime();
        const auto output = encoder->encode(picture, index, index == 0, pictures.changedAreas(index));
        const double took = (mediaTime() - start) * 1000;
        if (!output)
            continue;
        // A frame left out to keep the cap counts in the rate, as the time it leaves the picture
        // as it was; it has no picture to measure.
        if (index >= warmUpFrames)
            bytes += output->data.size();
        if (output->data.isEmpty())
            continue;
        const auto decoded = decoder.decode((output->keyFrame ? parameterSets : QByteArray())
                                            + NalUnits::toStartCodes(output->data));
        if (index < warmUpFrames || !decoded)
            continue;
        times.push_back(took);
        quality.push_back(testing::lumaPsnr(*decoded, picture));
    }
    if (times.empty())
        return std::nullopt;
    double psnrSum = 0;
    for (double value : quality)
        psnrSum += value;
    return Row{percentile(times, 0.5), percentile(times, 0.99),
               double(bytes) / measuredFrames * pictures.framesPerSecond() / 1000,
               psnrSum / double(quality.size())};
}

} // namespace

void printEncoderSettings()
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<Setting> settings;
    for (const char* preset : {"ultrafast", "superfast", "veryfast"})
        for (int threads : {1, 2, 3, 4, cores})
            settings.push_back({preset, threads});
    std::vector<std::unique_ptr<DesktopPictures>> workloads;
    workloads.push_back(scrollingPage(width, height, warmUpFrames + measuredFrames));
    workloads.push_back(typingOnPage(width, height));
    workloads.push_back(movingPicture(width, height));
    std::printf("x264 at 1080p, capped constant quality: ms per frame p50/p99, kB/s, luma PSNR dB\n");
    std::printf("%-20s %5s", "setting", "Mb/s");
    for (const auto& workload : workloads)
        std::printf(" | %-28s", workload->name().c_str());
    std::printf("\n");
    for (const qint64 cap : capsBitsPerSecond) {
        for (const Setting& setting : settings) {
            std::printf("%-20s %5.1f", (std::string(setting.preset) + " " + std::to_string(setting.threads)).c_str(),
                        double(cap) / 1e6);
            for (const auto& workload : workloads) {
                const auto row = measure(setting, cap, *workload);
                if (row)
                    std::printf(" | %5.1f %5.1f %7.1f %6.2f", row->p50Ms, row->p99Ms, row->kiloBytesPerSecond,
                                row->lumaPsnr);
                else
                    std::printf(" | %-28s", "failed");
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
}

} // namespace ryn::bench
