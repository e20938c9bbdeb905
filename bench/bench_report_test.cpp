/*
 * Registers an empty benchmark, runs it through runBenchmarks with stdout redirected to a
 * temporary file, and checks the captured text for the benchmark row, a RESULT line and no escape
 * byte.
 */
#include "bench/bench_report.h"

#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

#include <unistd.h>

using namespace ryn;

namespace {

void emptyLoop(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
}

// What `work` writes to the standard output.
template <typename F>
QByteArray standardOutputOf(F work)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    // Flushing first keeps earlier buffered output out of the file.
    std::fflush(stdout);
    // The original descriptor is kept so it can be restored afterwards.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    work();
    // Flushing again before restoring makes sure all of work's output has reached the file.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The output went in through the descriptor, so the file is rewound before readAll().
    file.seek(0);
    return file.readAll();
}

} // namespace

class BenchReportTest : public QObject {
    Q_OBJECT

private slots:
    // A script finds the RESULT lines as they are: no terminal colour codes anywhere.
    void outputCarriesNoColourCodes()
    {
        // Iterations(10) adds "/iterations:10" to the run name, which is the key looked up below.
        benchmark::RegisterBenchmark("empty_loop", emptyLoop)->Iterations(10);
        bench::Results results;
        const QByteArray output = standardOutputOf([&] {
            char name[] = "bench_report_test";
            char* argv[] = {name, nullptr};
            results = bench::runBenchmarks(1, argv);
            bench::printResult("empty_loop_seconds", results.seconds("empty_loop/iterations:10"), "s");
        });
        QVERIFY2(output.contains("empty_loop"), output.constData());
        QVERIFY2(output.contains("\nRESULT empty_loop_seconds= "), output.constData());
        QVERIFY2(!output.contains('\x1b'), output.constData());
    }
};

QTEST_GUILESS_MAIN(BenchReportTest)
#include "bench_report_test.moc"
