/*
 * Runs the registered Google benchmarks through a console reporter that also stores each iteration
 * run's real time per iteration, in seconds, in Results under its full benchmark name. seconds()
 * and speedVersus() read that map, percentile() summarises latencies, and printResult() writes the
 * RESULT lines.
 */
#include "bench/bench_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ryn::bench {

namespace {

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Without terminal colours, whatever the output is: the colour codes would otherwise stand in
    // front of the RESULT lines that scripts read.
    explicit CollectingReporter(Results& results) : ConsoleReporter(OO_Tabular), results_(results) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Rows other than plain iteration runs, such as aggregates, are skipped, and so are
            // runs with no iterations.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // The time comes in run.time_unit, and dividing by its multiplier gives seconds: 2.5
            // in milliseconds becomes 0.0025. The key carries arguments and options, as in
            // "raw/min_time:2.000/real_time".
            results_.perIteration[run.benchmark_name()] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

private:
    Results& results_;
};

} // namespace

double Results::seconds(const std::string& name) const
{
    const auto it = perIteration.find(name);
    return it == perIteration.end() ? 0.0 : it->second;
}

double Results::speedVersus(const std::string& name, const std::string& anchor) const
{
    const double ours = seconds(name);
    // The result is the anchor's time over ours: an anchor at 2 ms and ours at 4 ms gives 0.5. A
    // missing name, or a missing anchor, gives 0.
    return ours > 0 ? seconds(anchor) / ours : 0.0;
}

Results runBenchmarks(int argc, char** argv)
{
    Results results;
    // Initialize takes benchmark flags out of the local argc and argv.
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter(results);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return results;
}

void memcpyAnchor(benchmark::State& state)
{
    const auto size = size_t(state.range(0));
    std::vector<char> source(size, 'x');
    std::vector<char> target(size);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void printResult(const std::string& name, double value, const std::string& unit)
{
    std::printf("RESULT %s= %.3f %s\n", name.c_str(), value, unit.c_str());
    // Flushing puts each RESULT line out at once, even when stdout is redirected to a pipe or
    // file.
    std::fflush(stdout);
}

double percentile(std::vector<double> values, double p)
{
    // This early return keeps size() - 1 from wrapping around when there are no values.
    if (values.empty())
        return 0;
    // With 5 values, p = 0.5 gives rank 2, the third smallest, and p = 0.99 rounds 3.96 to rank 4,
    // the largest.
    const auto rank = size_t(std::lround(std::clamp(p, 0.0, 1.0) * double(values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + ptrdiff_t(rank), values.end());
    return values[rank];
}

} // namespace ryn::bench
