// Frame encode and decode against a plain memcpy of the same bytes.
#include "bench/bench_report.h"
#include "protocol/session/stream_message.h"

using ryn::StreamMessage;
using ryn::bench::memcpyAnchor;

namespace {

// About what one socket read leaves in a receive buffer: warm in cache, as in a real receive path.
constexpr qsizetype bufferBytes = 1 << 20;

void encode(benchmark::State& state)
{
    const QByteArray payload(state.range(0), 'x');
    for (auto _ : state) {
        QByteArray frame = StreamMessage::encodeFrame(StreamMessage::frame, payload);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * state.range(0));
}

void decode(benchmark::State& state)
{
    const QByteArray frame = StreamMessage::encodeFrame(StreamMessage::frame, QByteArray(state.range(0), 'x'));
    const qsizetype frames = std::max<qsizetype>(1, bufferBytes / frame.size());
    // The start of a further frame stays behind, as after most socket reads, so every decode
    // measured here copies its payload out (a buffer holding exactly one frame hands it on whole).
    const QByteArray filled = frame.repeated(frames) + QByteArray(3, '\0');
    QByteArray buffer;
    qsizetype left = 0;
    for (auto _ : state) {
        if (left == 0) {
            // Refilling stands for the socket read and stays outside the measured work.
            state.PauseTiming();
            buffer = filled;
            buffer.detach();
            left = frames;
            state.ResumeTiming();
        }
        auto decoded = StreamMessage::decodeFrame(buffer);
        benchmark::DoNotOptimize(decoded.frame.payload.data());
        --left;
    }
    state.SetBytesProcessed(qint64(state.iterations()) * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);
}

BENCHMARK(memcpyAnchor)->Apply(sizes);
BENCHMARK(encode)->Apply(sizes);
BENCHMARK(decode)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
    const auto results = ryn::bench::runBenchmarks(argc, argv);
    for (const char* size : {"1024", "65536", "1048576"}) {
        const std::string label = std::string(size) == "1024" ? "1k" : std::string(size) == "65536" ? "64k" : "1m";
        ryn::bench::printResult("frame_encode_" + label + "_vs_memcpy",
                                results.speedVersus(std::string("encode/") + size, std::string("memcpyAnchor/") + size),
                                "ratio");
        ryn::bench::printResult("frame_decode_" + label + "_vs_memcpy",
                                results.speedVersus(std::string("decode/") + size, std::string("memcpyAnchor/") + size),
                                "ratio");
    }
    return 0;
}
