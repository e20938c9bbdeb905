// Playback of a 1080p H.264 stream through the viewer's own path (the `parameters` and `frame`
// payloads taken in, each access unit converted, scheduled on the receive queue, handed over on the
// main thread and decoded in the display layer) against decoding the same access units with
// libavcodec directly, in the same run, with the same decoder settings.
#include "base/media_time.h"
#include "base/serial_queue.h"
#include "bench/bench_report.h"
#include "platform/codec/nal_units.h"
#include "platform/codec/testing/encoded_stream.h"
#include "platform/codec/testing/synthetic_pictures.h"
#include "viewer/client/testing/video_payloads.h"
#include "viewer/client/video_display_layer.h"
#include "viewer/client/video_playback.h"
#include "viewer/client/video_reception.h"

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

using namespace ryn;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int frameCount = 120;
constexpr int rounds = 7;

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
    properties.averageBitRate = 8000000;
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
double decodeDirectly(const Stream& stream)
{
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
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return pictures == frameCount ? seconds : 0;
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

// The queues, the layer and the playback exist before the stream starts, as they do in a session;
// the decoder opens with the first sample. Timed up to the last picture, without the teardown; the
// main thread sleeps in its event loop between hand-overs, as an application's does.
double playThroughTheViewer(const Stream& stream, const QList<QByteArray>& payloads)
{
    std::atomic<int> pictures = 0;
    std::atomic<qint64> lastAt = 0;
    QEventLoop loop;
    QElapsedTimer timer;
    auto layer = std::make_shared<VideoDisplayLayer>([&](const DecodedPicture&) {
        lastAt = timer.nsecsElapsed();
        if (++pictures == frameCount)
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    SerialQueue queue(QStringLiteral("ryndo.stream.client"));
    VideoReception reception;
    VideoPlayback playback(queue, {});
    playback.setDisplayLayer(layer);
    queue.sync([] {});
    layer->completeSamples();

    timer.start();
    queue.async([&] { reception.handleParameters(stream.parameters); });
    for (const QByteArray& payload : payloads)
        queue.async([&, payload] {
            if (auto frame = reception.handleFrame(payload, mediaTime()))
                playback.schedulePlayback(frame->source, std::move(frame->sample), BoDemJitter::CheDo::nhay,
                                          reception.jitter().jitterMs);
        });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return pictures == frameCount ? double(lastAt) / 1e9 : 0;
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
    double direct = 1e9;
    double ours = 1e9;
    for (int round = 0; round < rounds; ++round) {
        direct = std::min(direct, decodeDirectly(*stream));
        ours = std::min(ours, playThroughTheViewer(*stream, payloads));
    }
    if (direct <= 0 || ours <= 0) {
        std::fprintf(stderr, "a run lost pictures\n");
        return 1;
    }
    std::printf("%d frames of %dx%d: libavcodec %.1f ms, the viewer's path %.1f ms\n", frameCount, width, height,
                direct * 1000, ours * 1000);
    bench::printResult("playback_1080p_vs_decode", ours / direct, "ratio");
    bench::printResult("sink_decode_1080p_ms_per_frame", ours * 1000 / frameCount, "ms");
    bench::printResult("libavcodec_decode_1080p_ms_per_frame", direct * 1000 / frameCount, "ms");
    return 0;
}
