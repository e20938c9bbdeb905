// Cutting 1 MiB messages into direct-path fragments (the sender) and putting them back together
// (the receiver), with and without parity, against a plain memcpy of the same bytes.
#include "bench/bench_report.h"
#include "protocol/udp/datagram_reassembler.h"

#include <optional>
#include <string>

using ryn::DatagramPipe;
using ryn::bench::memcpyAnchor;

namespace {

constexpr qsizetype messageBytes = 1 << 20;

QByteArray message()
{
    QByteArray bytes(messageBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 131 + (i >> 9));
    return bytes;
}

QList<QByteArray> packetsOf(const QByteArray& bytes, quint32 id, bool parity)
{
    auto packets = DatagramPipe::fragment(bytes, id, false);
    if (parity)
        packets += DatagramPipe::parityFragments(packets, id);
    return packets;
}

void fragment(benchmark::State& state, bool parity)
{
    const QByteArray bytes = message();
    for (auto _ : state) {
        auto packets = packetsOf(bytes, 1, parity);
        benchmark::DoNotOptimize(packets.data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * messageBytes);
}

// The receiver's work for one message as it comes off the socket: without parity every data
// fragment arrives; with parity one data fragment of every group is lost and rebuilt.
void reassemble(benchmark::State& state, bool parity)
{
    const QByteArray bytes = message();
    const auto data = DatagramPipe::fragment(bytes, 1, false);
    QList<QByteArray> arriving;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (!parity || i % DatagramPipe::parityGroup != 3)
            arriving.append(data[i]);
    }
    if (parity)
        arriving += DatagramPipe::parityFragments(data, 1);
    const auto now = DatagramPipe::Reassembler::Clock::now();
    const auto receiveAll = [&](DatagramPipe::Reassembler& reassembler) {
        std::optional<QByteArray> completed;
        for (const QByteArray& packet : arriving) {
            if (auto result = reassembler.receive(packet, now); result.message)
                completed = std::move(result.message);
        }
        return completed;
    };
    DatagramPipe::Reassembler check;
    if (receiveAll(check) != bytes)
        state.SkipWithError("message not rebuilt");
    std::optional<DatagramPipe::Reassembler> reassembler;
    for (auto _ : state) {
        state.PauseTiming();
        reassembler.emplace(); // the same message ID again needs a receiver that has not seen it
        state.ResumeTiming();
        auto completed = receiveAll(*reassembler);
        benchmark::DoNotOptimize(completed->data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * messageBytes);
}

BENCHMARK(memcpyAnchor)->Arg(messageBytes);
BENCHMARK_CAPTURE(fragment, plain, false);
BENCHMARK_CAPTURE(fragment, parity, true);
BENCHMARK_CAPTURE(reassemble, plain, false);
BENCHMARK_CAPTURE(reassemble, parity, true);

} // namespace

int main(int argc, char** argv)
{
    const auto results = ryn::bench::runBenchmarks(argc, argv);
    const auto versusMemcpy = [&](const std::string& result, const std::string& benchmark) {
        ryn::bench::printResult(result, results.speedVersus(benchmark, "memcpyAnchor/1048576"), "ratio");
    };
    versusMemcpy("fragment_1m_vs_memcpy", "fragment/plain");
    versusMemcpy("fragment_1m_parity_vs_memcpy", "fragment/parity");
    versusMemcpy("reassemble_1m_vs_memcpy", "reassemble/plain");
    versusMemcpy("reassemble_1m_parity_vs_memcpy", "reassemble/parity");
    return 0;
}
