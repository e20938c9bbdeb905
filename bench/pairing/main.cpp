// The pairing server measured as an operator runs it: the server program in a process of its own
// on loopback, with a load of real hosts idle at it (each its own Ed25519 key and loopback source
// address, the app's hello, signed challenge and ping every 25 s), a burst of calls, the relay's
// throughput beside them, the relay filled and let go, and a restart with its bindings. Every
// figure is the server's: its processor time and memory are read from /proc, the load client runs
// on an event loop of its own.
//
// The open-file hard limit bounds the load: each host holds a descriptor here and one in the
// server. When the limit cannot hold the hosts asked for, fewer are started and the output says so;
// the figures keep their names.
#include "bench/bench_report.h"
#include "bench/pairing/open_files.h"
#include "bench/pairing/scale_run.h"
#include "bench/pairing/server_process.h"
#include "platform/net/testing/free_port.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace ryn::bench;

namespace {

struct Options {
    ScaleSetup setup;
    QString program;
};

std::optional<int> count(const QCommandLineParser& parser, const QCommandLineOption& option, int least)
{
    bool valid = false;
    const int value = parser.value(option).toInt(&valid);
    if (!valid || value < least) {
        std::fprintf(stderr, "bench_pairing: --%s takes a whole number from %d\n", qPrintable(option.names().first()),
                     least);
        return std::nullopt;
    }
    return value;
}

std::optional<Options> readOptions(const QCoreApplication& application)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    const ScaleSetup defaults;
    const QCommandLineOption hosts(QStringLiteral("hosts"), QStringLiteral("Hosts idle at the server (0: the relay alone)."),
                                   QStringLiteral("count"), QString::number(defaults.hosts));
    const QCommandLineOption idle(QStringLiteral("idle-seconds"), QStringLiteral("How long the server's idle cost is measured."),
                                  QStringLiteral("seconds"), QString::number(defaults.idle.count()));
    const QCommandLineOption calls(QStringLiteral("calls"), QStringLiteral("Calls made at once."), QStringLiteral("count"),
                                   QString::number(defaults.calls));
    const QCommandLineOption rounds(QStringLiteral("relay-rounds"), QStringLiteral("Rounds of each path of the relay's measure."),
                                    QStringLiteral("count"), QString::number(defaults.relayRounds));
    const QCommandLineOption afterBurst(QStringLiteral("after-burst-seconds"),
                                        QStringLiteral("How long after the relay's burst its memory is read again."),
                                        QStringLiteral("seconds"), QString::number(defaults.afterBurst.count()));
    const QCommandLineOption program(QStringLiteral("server"), QStringLiteral("The pairing server program to measure."),
                                     QStringLiteral("program"), QStringLiteral(RYN_PAIRING_SERVER_PROGRAM));
    parser.addOptions({hosts, idle, calls, rounds, afterBurst, program});
    parser.process(application);
    const auto hostCount = count(parser, hosts, 0);
    const auto idleSeconds = count(parser, idle, 1);
    const auto callCount = count(parser, calls, 1);
    const auto roundCount = count(parser, rounds, 1);
    const auto afterBurstSeconds = count(parser, afterBurst, 0);
    if (!hostCount || !idleSeconds || !callCount || !roundCount || !afterBurstSeconds)
        return std::nullopt;
    return Options{{*hostCount, std::chrono::seconds(*idleSeconds), *callCount, *roundCount,
                    std::chrono::seconds(*afterBurstSeconds)},
                   parser.value(program)};
}

void printFigures(const ScaleFigures& figures, bool withHosts)
{
    if (figures.relay) {
        const double direct = figures.relay->direct.bytesPerSecond;
        const double relayed = figures.relay->relayed.bytesPerSecond;
        printResult("direct_64k_mbps", direct * 8 / 1e6, "Mbit/s");
        printResult("relay_64k_mbps", relayed * 8 / 1e6, "Mbit/s");
        printResult("relay_64k_vs_direct", direct > 0 ? relayed / direct : 0, "ratio");
    }
    if (figures.burst) {
        printResult("pairing_relay_burst_rss_mb", figures.burst->filledMegabytes, "MiB");
        printResult("pairing_rss_after_burst_mb", figures.burst->afterMegabytes, "MiB");
        printResult("pairing_stream_beside_burst_mbps", figures.burst->streamBytesPerSecond.value_or(0) / 1e6, "MB/s");
    }
    if (!withHosts)
        return;
    const auto print = [](const char* name, const std::optional<double>& value, const char* unit) {
        if (value)
            printResult(name, *value, unit);
    };
    print("pairing_idle_cpu_10k", figures.idleCpu, "core");
    print("pairing_rss_mb_10k", figures.residentMegabytes, "MiB");
    print("pairing_join_p50_ms_10k", figures.joinMedianMs, "ms");
    print("pairing_reregister_s_10k", figures.reregisterSeconds, "s");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    auto options = readOptions(application);
    if (!options)
        return 2;
    const long limit = OpenFiles::raise();
    const int asked = options->setup.hosts;
    options->setup.hosts = OpenFiles::hostsThatFit(asked, limit);
    std::printf("== pairing server %s: %d hosts, open-file limit %ld\n", qPrintable(options->program),
                options->setup.hosts, limit);
    if (options->setup.hosts < asked)
        std::printf("scaled down from %d hosts: the open-file hard limit %ld holds no more on each end; the figures "
                    "named _10k are for %d\n",
                    asked, limit, options->setup.hosts);
    std::fflush(stdout);

    QTemporaryDir folder;
    const quint16 port = ryn::test::freeLoopbackPort();
    ServerProcess server({options->program, folder.path(), port});
    if (!folder.isValid() || port == 0 || !server.start()) {
        std::fprintf(stderr, "bench_pairing: the server did not start\n");
        return 1;
    }
    ScaleRun run(server, port, options->setup);
    const bool withHosts = options->setup.hosts > 0;
    if (withHosts && !run.registerHosts())
        return 1;
    if (withHosts) {
        run.measureIdle();
        run.measureCalls();
    }
    run.measureRelay();
    run.measureBurst();
    if (withHosts)
        run.measureRestart();
    const ScaleFigures& figures = run.figures();
    printFigures(figures, withHosts);
    const bool whole = figures.relay && figures.burst && (!withHosts || (figures.idleCpu && figures.joinMedianMs && figures.reregisterSeconds));
    return whole ? 0 : 1;
}
