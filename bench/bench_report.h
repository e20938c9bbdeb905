#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace ryn::bench {

// Runs the registered benchmarks and keeps each run's real time per iteration, in seconds,
// by benchmark name, so that a program can print its headline figures as RESULT lines.
class Results {
public:
    double seconds(const std::string& name) const;
    // Throughput of `name` divided by that of `anchor` for the same bytes: above 1 is faster.
    double speedVersus(const std::string& name, const std::string& anchor) const;

    std::map<std::string, double> perIteration;
};

Results runBenchmarks(int argc, char** argv);

// The raw anchor most programs compare with: a memcpy of state.range(0) bytes.
void memcpyAnchor(benchmark::State& state);

// The value below which a fraction `p` (0..1) of `values` lies, by the nearest rank; 0 for none.
double percentile(std::vector<double> values, double p);

// Prints "RESULT <name>= <value> <unit>".
void printResult(const std::string& name, double value, const std::string& unit);

} // namespace ryn::bench
