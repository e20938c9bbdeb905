// Our compression sessions against libx264 and libx265 called directly with the same parameters,
// on the same 1080p pictures in the same run; our Opus path against libopus called directly. Then
// the table of x264 settings on desktop workloads that the real-time default is chosen from.
#include "bench/bench_report.h"
#include "bench/encoder_settings.h"
#include "host/capture/audio_encoder.h"
#include "platform/codec/compression_session.h"
#include "platform/codec/testing/synthetic_pictures.h"
#include "platform/codec/x264_parameters.h"
#include "platform/codec/x265_parameters.h"

#include <QCoreApplication>

#include <opus.h>

#include <thread>
#include <vector>

using namespace ryn;

namespace {

// Every video benchmark encodes at this size, and the chroma split in directX265 sizes its planes
// from it, so chroma is 960 by 540.
constexpr int width = 1920;
constexpr int height = 1080;
// Frames submitted before our session is asked to finish them, so its queue stays short.
constexpr int batch = 8;

// Eight different synthetic pictures are built once, on the first call, and every video benchmark
// cycles through them in turn. main calls this before any benchmark runs, so building them is
// never timed.
const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> all = [] {
        std::vector<Picture> made;
        for (int i = 0; i < 8; ++i)
            made.push_back(testing::syntheticPicture(width, height, i * 4));
        return made;
    }();
    return all;
}

// The same setup goes to our session and to the x264 and x265 parameter builders, so both sides
// encode with identical parameters: the ultrafast preset and the thread count taken from the
// benchmark's argument.
CompressionSetup setupFor(quint32 codec, int threads)
{
    return {width, height, codec, true, "ultrafast", threads};
}

// Each iteration submits one frame; i counts the frames submitted. After frames 8, 16, 24 and so
// on, the session is asked to finish what it holds. The callback adds a frame's size only when a
// frame came back.
void ours(benchmark::State& state, quint32 codec)
{
    CodecStatus status = CodecStatus::ok;
    auto session = CompressionSession::open(setupFor(codec, int(state.range(0))), {}, &status);
    qint64 bytes = 0;
    size_t i = 0;
    for (auto _ : state) {
        session->encodeFrame(pictures()[i++ % pictures().size()], {},
                             [&bytes](CodecStatus, const EncodedFrame* frame) { bytes += frame ? frame->data.size() : 0; });
        if (i % batch == 0)
            session->completeFrames();
    }
    // Frames still queued when timing stops are finished outside the measured loop.
    session->completeFrames();
    benchmark::DoNotOptimize(bytes);
}

// The input picture points straight at the stored NV12 planes, with no copy. The const_cast is
// there only because x264 takes non-const plane pointers.
void directX264(benchmark::State& state)
{
    x264_param_t p;
    x264Parameters(setupFor(VideoCodec::h264, int(state.range(0))), {}, &p);
    x264_t* encoder = x264_encoder_open(&p);
    x264_picture_t in;
    x264_picture_t out;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_NV12;
    in.img.i_plane = 2;
    qint64 frame = 0;
    for (auto _ : state) {
        const Picture& picture = pictures()[size_t(frame) % pictures().size()];
        in.img.plane[0] = const_cast<quint8*>(picture.luma);
        in.img.i_stride[0] = picture.lumaStride;
        in.img.plane[1] = const_cast<quint8*>(picture.chroma);
        in.img.i_stride[1] = picture.chromaStride;
        // The timestamps rise by one per frame, so the encoder sees a steady sequence whichever
        // picture is being cycled.
        in.i_pts = frame++;
        x264_nal_t* nals = nullptr;
        int count = 0;
        benchmark::DoNotOptimize(x264_encoder_encode(encoder, &nals, &count, &in, &out));
    }
    x264_encoder_close(encoder);
}

// Unlike x264, this path copies chroma every frame, so the comparison with our session includes
// that copy on both sides.
void directX265(benchmark::State& state)
{
    X265Params p = x265Parameters(setupFor(VideoCodec::hevc, int(state.range(0))), {});
    x265_encoder* encoder = x265_encoder_open(p.get());
    // x265 takes planar chroma: the split is part of the work, as in our session.
    std::vector<quint8> cb(size_t(width / 2) * (height / 2));
    std::vector<quint8> cr(cb.size());
    x265_picture in;
    x265_picture out;
    x265_picture_init(p.get(), &in);
    x265_picture_init(p.get(), &out);
    in.colorSpace = X265_CSP_I420;
    in.bitDepth = 8;
    qint64 frame = 0;
    for (auto _ : state) {
        const Picture& picture = pictures()[size_t(frame) % pictures().size()];
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                // In interleaved chroma, byte 2x of a row is Cb and byte 2x+1 is Cr. For x = 3 on
                // row y, bytes 6 and 7 go to index y*960+3 of cb and of cr.
                cb[size_t(y) * (width / 2) + x] = picture.chroma[y * picture.chromaStride + 2 * x];
                cr[size_t(y) * (width / 2) + x] = picture.chroma[y * picture.chromaStride + 2 * x + 1];
            }
        in.planes[0] = const_cast<quint8*>(picture.luma);
        in.stride[0] = picture.lumaStride;
        in.planes[1] = cb.data();
        in.planes[2] = cr.data();
        // The split planes are packed, so their stride is their width: 1920 / 2 = 960.
        in.stride[1] = in.stride[2] = width / 2;
        in.pts = frame++;
        x265_nal* nals = nullptr;
        uint32_t count = 0;
        benchmark::DoNotOptimize(x265_encoder_encode(encoder, &nals, &count, &in, &out));
    }
    x265_encoder_close(encoder);
}

void oursX264(benchmark::State& state) { ours(state, VideoCodec::h264); }
void oursX265(benchmark::State& state) { ours(state, VideoCodec::hevc); }

// One second of 48 kHz stereo sound.
std::vector<float> oneSecond()
{
    // Two interleaved channels take two samples per frame, giving 96000 floats for one second.
    // Each value lies in [-0.15, 0.15). For i = 1, 7919 % 2000 = 1919, so the value is 0.3 *
    // 0.9595 - 0.15 = 0.13785.
    std::vector<float> samples(size_t(2 * AudioEncoder::sampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float((i * 7919) % 2000) / 2000.0f - 0.15f;
    return samples;
}

void oursOpus(benchmark::State& state)
{
    const std::vector<float> samples = oneSecond();
    AudioSampleBuffer buffer;
    // The buffer holds one second of frames, so each iteration encodes a second of sound.
    buffer.frames = AudioEncoder::sampleRate;
    buffer.buffers = {QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float)))};
    AudioEncoder encoder;
    qint64 bytes = 0;
    encoder.setOnPacket([&bytes](const QByteArray& packet, quint64) { bytes += packet.size(); });
    encoder.start();
    for (auto _ : state) {
        encoder.append(buffer);
        // The iteration waits on the encoder's own queue, so the encoding work is counted in the
        // time and not just the hand-off.
        encoder.queue().sync([] {});
    }
    encoder.stop();
    benchmark::DoNotOptimize(bytes);
}

void directOpus(benchmark::State& state)
{
    const std::vector<float> samples = oneSecond();
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(AudioEncoder::bitRate));
    unsigned char packet[AudioEncoder::maxPacketBytes];
    // The loop steps one packet at a time. A remainder shorter than a whole packet is not encoded.
    for (auto _ : state)
        for (size_t at = 0; at + AudioEncoder::packetSamples <= samples.size(); at += AudioEncoder::packetSamples)
            benchmark::DoNotOptimize(
                opus_encode_float(encoder, samples.data() + at, AudioEncoder::packetFrames, packet, sizeof packet));
    opus_encoder_destroy(encoder);
}

// hardware_concurrency may return 0, so this falls back to one thread.
const int allCores = int(std::max(1u, std::thread::hardware_concurrency()));

// MinTime and UseRealTime become part of each run's name, which main rebuilds to find its results.
BENCHMARK(directX264)->Arg(1)->Arg(allCores)->UseRealTime()->MinTime(2.0);
BENCHMARK(oursX264)->Arg(1)->Arg(allCores)->UseRealTime()->MinTime(2.0);
BENCHMARK(directX265)->Arg(1)->Arg(allCores)->UseRealTime()->MinTime(2.0);
BENCHMARK(oursX265)->Arg(1)->Arg(allCores)->UseRealTime()->MinTime(2.0);
BENCHMARK(directOpus)->UseRealTime();
BENCHMARK(oursOpus)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    pictures();
    const auto results = ryn::bench::runBenchmarks(argc, argv);
    // This is our time over the direct time. For example, 12 ms against 10 ms gives 1.2. It is 0
    // when the direct run has no time.
    const auto ratio = [&](const std::string& ours, const std::string& direct) {
        const double anchor = results.seconds(direct);
        return anchor > 0 ? results.seconds(ours) / anchor : 0.0;
    };
    const std::string cores = std::to_string(allCores);
    for (const auto& [codec, ourName, directName] :
         {std::tuple{"x264", "oursX264", "directX264"}, std::tuple{"x265", "oursX265", "directX265"}}) {
        for (const auto& [label, arg] : {std::pair{"1thread", std::string("1")}, std::pair{"allcores", cores}}) {
            const std::string name = std::string(codec) + "_1080p_" + label;
            // This builds, for example, "oursX264/1/min_time:2.000/real_time". It must match the
            // registrations above.
            const std::string ourRun = std::string(ourName) + "/" + arg + "/min_time:2.000/real_time";
            const std::string directRun = std::string(directName) + "/" + arg + "/min_time:2.000/real_time";
            ryn::bench::printResult(name + "_vs_direct", ratio(ourRun, directRun), "ratio");
            // Each iteration encodes one frame, so this figure is read as milliseconds per frame.
            ryn::bench::printResult(name + "_ms_per_frame", results.seconds(ourRun) * 1000, "ms");
        }
    }
    ryn::bench::printResult("opus_1s_vs_direct", ratio("oursOpus/real_time", "directOpus/real_time"), "ratio");
    // Each oursOpus iteration encodes one second of sound.
    ryn::bench::printResult("opus_ms_per_second_of_sound", results.seconds("oursOpus/real_time") * 1000, "ms");
    // The x264 settings table is printed after the comparisons.
    ryn::bench::printEncoderSettings();
    return 0;
}
