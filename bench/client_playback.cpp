// Playback of a 1080p H.264 stream through the viewer's own path, the stream client's video player
// (the `parameters` and `frame` payloads taken in, each access unit converted, scheduled on the
// receive queue, handed over on the main thread and decoded in the display layer) against decoding
// the same access units with libavcodec directly, in the same run, with the same decoder settings.
// Wall-clock time is the headline; processor time of the whole process is printed beside it,
// since on a shared machine the decoder's slice threads often wait for their turn.
#include "base/serial_queue.h"
#include "bench/bench_report.h"
#include "platform/codec/nal_units.h"
#include "platform/codec/testing/encoded_stream.h"
#include "platform/codec/testing/synthetic_pictures.h"
#include "viewer/client/testing/video_payloads.h"
#include "viewer/client/video_display_layer.h"
#include "viewer/client/video_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <sys/resource.h>

using namespace ryn;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int frameCount = 120;
constexpr int rounds = 7;

// Processor time of the whole process so far, every thread, in seconds.
double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall-clock and processor time of one run; both zero when pictures were lost.
struct Timing {
    double wall = 0;
    double processor = 0;
};

struct Stream {
    // The `parameters` payload, and the access units behind start codes as `frame` payloads
    // carry them after their 8-byte time.
    QByteArray parameters;
    QList<QByteArray> accessUnits;
};

// A screen-like stream as the host sends it: the encoder's real-time settings with its own
// choice of threads (and so of slices), 8 Mbit/s, one key frame.
std::optional<Stream> encodeStream()
{
    CompressionProperties properties;
    // A rate that carries every picture: below it the encoder would leave some out.
    properties.rate = EncoderRate::of(40000000);
    properties.keyFrameIntervalSeconds = 3600;
    CodecStatus status = CodecStatus::ok;
    auto session = CompressionSession::open({width, height, VideoCodec::h264, true, {}, 0}, properties, &status);
    if (!session)
        return std::nullopt;
    Stream stream;
    for (int i = 0; i < frameCount; ++i) {
        const auto frame = testing::encodeOne(*session, testing::numberedPicture(width, height, i));
        if (!frame)
            return std::nullopt;
        if (!frame->parameterSets.isEmpty())
            stream.parameters = NalUnits::withStartCodes(frame->parameterSets);
        stream.accessUnits.append(NalUnits::toStartCodes(frame->data));
    }
    return stream;
}

// libavcodec called directly, as the display layer's decoder is set up: slice threads chosen by
// libavcodec, low delay, the parameter sets in front of the first access unit.
Timing decodeDirectly(const Stream& stream)
{
    const double processorStart = processSeconds();
    QElapsedTimer timer;
    timer.start();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 0;
    context->thread_type = FF_THREAD_SLICE;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int pictures = 0;
    for (qsizetype i = 0; i < stream.accessUnits.size(); ++i) {
        QByteArray unit = (i == 0 ? stream.parameters : QByteArray()) + stream.accessUnits[i];
        unit.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
        packet->data = reinterpret_cast<uint8_t*>(unit.data());
        packet->size = int(unit.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        if (avcodec_send_packet(context, packet) >= 0 && avcodec_receive_frame(context, frame) >= 0) {
            ++pictures;
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    const Timing timing{double(timer.nsecsElapsed()) / 1e9, processSeconds() - processorStart};
    return pictures == frameCount ? timing : Timing{};
}

// Every frame carries the same host time, so each is due as it arrives: the run measures how fast
// the path plays, not the 30 fps pace of a live stream.
QList<QByteArray> framePayloads(const Stream& stream)
{
    QList<QByteArray> payloads;
    for (const QByteArray& unit : stream.accessUnits)
        payloads.append(testing::framePayload(0, unit));
    return payloads;
}

// The queues, the layer and the player exist before the stream starts, as they do in a session;
// the decoder opens with the first sample. Timed up to the last picture, without the teardown; the
// main thread sleeps in its event loop between hand-overs, as an application's does.
Timing playThroughTheViewer(const Stream& stream, const QList<QByteArray>& payloads)
{
    std::atomic<int> pictures = 0;
    std::atomic<qint64> lastAt = 0;
    std::atomic<double> processorAt = 0;
    QEventLoop loop;
    QElapsedTimer timer;
    auto layer = std::make_shared<VideoDisplayLayer>([&](const DecodedPicture&) {
        lastAt = timer.nsecsElapsed();
        if (++pictures == frameCount) {
            processorAt = processSeconds();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
    });
    SerialQueue queue(QStringLiteral("ryndo.stream.client"));
    VideoPlayer player(queue, nullptr);
    player.setDisplayLayer(layer);
    player.setCheDoMuot(BoDemJitter::CheDo::nhay);
    queue.sync([] {});
    layer->completeSamples();

    const double processorStart = processSeconds();
    timer.start();
    queue.async([&] { player.parameters(stream.parameters); });
    for (const QByteArray& payload : payloads)
        queue.async([&, payload] { player.frame(payload); });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    if (pictures != frameCount)
        return {};
    return {double(lastAt) / 1e9, processorAt - processorStart};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto stream = encodeStream();
    if (!stream) {
        std::fprintf(stderr, "the encoder did not open\n");
        return 1;
    }
    const QList<QByteArray> payloads = framePayloads(*stream);
    Timing direct{1e9, 1e9};
    Timing ours{1e9, 1e9};
    const auto keepBest = [](Timing& best, Timing run) {
        best = {std::min(best.wall, run.wall), std::min(best.processor, run.processor)};
    };
    for (int round = 0; round < rounds; ++round) {
        keepBest(direct, decodeDirectly(*stream));
        keepBest(ours, playThroughTheViewer(*stream, payloads));
    }
    if (direct.wall <= 0 || ours.wall <= 0) {
        std::fprintf(stderr, "a run lost pictures\n");
        return 1;
    }
    std::printf("%d frames of %dx%d, best of %d: libavcodec %.1f ms (processor %.1f ms), the viewer's path %.1f ms "
                "(processor %.1f ms)\n",
                frameCount, width, height, rounds, direct.wall * 1000, direct.processor * 1000, ours.wall * 1000,
                ours.processor * 1000);
    bench::printResult("playback_1080p_vs_decode", ours.wall / direct.wall, "ratio");
    bench::printResult("playback_1080p_processor_vs_decode", ours.processor / direct.processor, "ratio");
    bench::printResult("sink_decode_1080p_ms_per_frame", ours.wall * 1000 / frameCount, "ms");
    bench::printResult("libavcodec_decode_1080p_ms_per_frame", direct.wall * 1000 / frameCount, "ms");
    return 0;
}
