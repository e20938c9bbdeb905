/*
 * Measures the session's own capture, conversion, encode and decode stages back to back on one
 * thread. Each round draws a frame, grabs the screen, builds a sample, encodes it and decodes the
 * result, reading mediaTime between the stages. Warm-up rounds and rounds that fail to build a
 * sample or to decode are dropped, and each stage's median is reported.
 */
#include "bench/session/session_floor.h"

#include "base/media_time.h"
#include "bench/session/screen_drawer.h"
#include "bench/bench_report.h"
#include "host/capture/sample_builder.h"
#include "host/capture/screen_encoder_config.h"
#include "platform/codec/compression_session.h"
#include "platform/codec/testing/encoded_stream.h"
#include "platform/codec/video_decoder.h"
#include "platform/x11/x_screen_grabber.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace ryn::bench {

namespace {

// The first pictures of a stream cost more (a key frame, cold caches): they are left out.
constexpr int warmUpFrames = 5;

// Seconds to milliseconds: from 2.000 to 2.0125 gives 12.5.
double milliseconds(double from, double to) { return (to - from) * 1000; }

} // namespace

std::optional<SessionFloor> SessionFloor::measure(ScreenDrawer& drawer, qint64 bitsPerSecond, int frames)
{
    const QSize screen = drawer.screen();
    QString error;
    const auto grabber = XScreenGrabber::open({0, QRect(QPoint(0, 0), screen), 0}, &error);
    if (!grabber) {
        std::fprintf(stderr, "floor: no capture: %s\n", qPrintable(error));
        return std::nullopt;
    }
    // As the host's encoder sets its compressor up for a capture of this size.
    const ScreenEncoderConfig config;
    // Rate, key frame interval and expected frame rate come from the default ScreenEncoderConfig,
    // so the compressor matches the host's.
    CompressionProperties properties;
    properties.rate = EncoderRate::of(bitsPerSecond);
    properties.keyFrameIntervalSeconds = int(config.keyframeIntervalSeconds);
    properties.expectedFrameRate = int(config.fps);
    properties.enableLTR = true;
    CodecStatus status = CodecStatus::ok;
    const auto compression =
        CompressionSession::open({screen.width(), screen.height(), config.codec, true, {}, 0}, properties, &status);
    if (!compression) {
        std::fprintf(stderr, "floor: no compressor (%d)\n", int(status));
        return std::nullopt;
    }
    SampleBuilder samples;
    std::unique_ptr<VideoDecoder> decoder;
    std::vector<double> capture, conversion, encode, decode;
    for (int index = 0; index < warmUpFrames + frames; ++index) {
        // The draw has finished before start is read, so the capture figure covers only the grab
        // and not the drawing.
        drawer.drawNext();
        const double start = mediaTime();
        const XScreenGrabber::Grab grab = grabber->grab(config.embedCursor);
        const double grabbed = mediaTime();
        const auto sample = samples.build(grab, screen, mediaTimeMicroseconds());
        const double converted = mediaTime();
        // A round with no sample is skipped but still uses up a loop index, so fewer than `frames`
        // rounds may be measured.
        if (!sample)
            continue;
        const auto encoded = testing::encodeOne(*compression, sample->picture);
        const double compressed = mediaTime();
        // An encode failure abandons the whole measurement rather than just the round.
        if (!encoded)
            return std::nullopt;
        // The decoder is made once, from the parameter sets of the first encoded frame.
        if (!decoder) {
            const auto format = testing::formatOf(encoded->parameterSets);
            if (!format)
                return std::nullopt;
            decoder = std::make_unique<VideoDecoder>(*format, VideoDecoder::Setup{0});
        }
        const bool decoded = decoder->decode(encoded->data).has_value();
        const double shown = mediaTime();
        // Warm-up rounds still decode, so the decoder has the frames that come before the measured
        // ones; with frames 100, indices 0–4 are dropped and 100 rounds are recorded.
        if (!decoded || index < warmUpFrames)
            continue;
        capture.push_back(milliseconds(start, grabbed));
        conversion.push_back(milliseconds(grabbed, converted));
        encode.push_back(milliseconds(converted, compressed));
        decode.push_back(milliseconds(compressed, shown));
    }
    if (capture.empty())
        return std::nullopt;
    // Each stage's median is taken on its own, so totalMs sums the medians and is not the median
    // of a round's total.
    return SessionFloor{percentile(capture, 0.5), percentile(conversion, 0.5), percentile(encode, 0.5),
                        percentile(decode, 0.5)};
}

} // namespace ryn::bench
