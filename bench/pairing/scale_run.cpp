/*
 * Drives one scale run against a server process: a fleet of hosts on one load loop registers,
 * idles, takes a burst of calls and registers again after a restart, while the relay measures open
 * their own connections beside it. Each step waits with a bounded poll, prints what it saw, stores
 * its numbers in figures_ and prints the connection failures the fleet gathered. measureRestart
 * counts re-registrations from the fleet mark it sets right after the old process stopped.
 */
#include "bench/pairing/scale_run.h"

#include "bench/bench_report.h"
#include "bench/pairing/call_burst.h"
#include "bench/process_usage.h"

#include <QCoreApplication>

#include <cstdio>
#include <thread>

namespace ryn::bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// First registrations on their way at once: hosts coming online over time, not in one instant.
constexpr int firstAttemptsAtOnce = 200;
// Past this bound the later steps run with whichever hosts are online.
constexpr auto registerPatience = 600s;
// Past the registrations' own tail (the last pings of hosts that waited, the log), before idling.
constexpr auto settle = 5s;
// Bound for each call, and also the time that a call which did not go through counts as.
constexpr auto callPatience = 30s;
// Five times the goal: enough to tell a server that meets it from one far off.
constexpr auto reregisterPatience = 300s;
constexpr auto progressEvery = 10s;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// This process's own CPU seconds, so the load client's share can be printed beside the server's.
double ownCpuSeconds() { return ProcessUsage::cpuSeconds(QCoreApplication::applicationPid()); }

} // namespace

// fleet_ is given loop_ and endpoint_, which are declared before it in the class and so are built
// first.
ScaleRun::ScaleRun(ServerProcess& server, quint16 port, const ScaleSetup& setup)
    : server_(server)
    , endpoint_(boost::asio::ip::address_v4::loopback(), port)
    , setup_(setup)
    , fleet_(loop_, endpoint_, setup.hosts)
{
}

bool ScaleRun::waitUntil(const std::function<bool()>& done, std::chrono::seconds patience, const char* what,
                         const std::function<int()>& count)
{
    const auto start = Clock::now();
    auto nextWord = start + progressEvery;
    // done is checked before patience, so a wait that ends on its last poll still counts as done;
    // the poll runs every 20 ms.
    while (!done()) {
        if (Clock::now() - start > patience)
            return false;
        // nextWord moves in fixed steps, so progress lines come at 10, 20 and 30 s even when a
        // poll runs late.
        if (Clock::now() >= nextWord) {
            std::printf("  %s: %d of %d after %.0f s\n", what, count(), fleet_.size(), secondsSince(start));
            std::fflush(stdout);
            nextWord += progressEvery;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void ScaleRun::printFailures()
{
    const QMap<QString, int> failures = fleet_.takeFailures();
    for (auto it = failures.cbegin(); it != failures.cend(); ++it)
        std::printf("  connections ended: %d x %s\n", it.value(), qPrintable(it.key()));
    std::fflush(stdout);
}

bool ScaleRun::registerHosts()
{
    const auto start = Clock::now();
    fleet_.start(firstAttemptsAtOnce);
    const bool all = waitUntil([this] { return fleet_.online() == fleet_.size(); }, registerPatience, "registered",
                               [this] { return fleet_.online(); });
    std::printf("registered %d of %d hosts in %.1f s%s\n", fleet_.online(), fleet_.size(), secondsSince(start),
                all ? "" : " (the time ran out; the steps go on with those)");
    printFailures();
    // True with even one host online, so a partial fleet still goes on to the other steps.
    return fleet_.online() > 0;
}

void ScaleRun::measureIdle()
{
    std::this_thread::sleep_for(settle);
    const auto start = Clock::now();
    const double serverBefore = server_.cpuSeconds();
    const double ownBefore = ownCpuSeconds();
    std::this_thread::sleep_for(setup_.idle);
    const double seconds = secondsSince(start);
    // Share of a core is CPU seconds over wall seconds. Example: 1.5 s used over 50 s gives 0.03
    // of a core.
    figures_.idleCpu = (server_.cpuSeconds() - serverBefore) / seconds;
    figures_.residentMegabytes = server_.residentMegabytes();
    std::printf("idle %.0f s with %d hosts online: server %.3f of a core, %.0f MiB resident; the load client %.3f of a "
                "core\n",
                seconds, fleet_.online(), *figures_.idleCpu, *figures_.residentMegabytes,
                (ownCpuSeconds() - ownBefore) / seconds);
    printFailures();
}

void ScaleRun::measureCalls()
{
    const QStringList ids = fleet_.onlineIDs(setup_.calls);
    // One join time in milliseconds for each call that went through, so its size is how many went
    // through.
    std::vector<double> through = CallBurst::run(loop_, fleet_, endpoint_, ids, callPatience);
    const size_t went = through.size();
    // A call that did not go through counts as the whole patience: the median never hides it.
    through.resize(size_t(ids.size()), double(std::chrono::milliseconds(callPatience).count()));
    figures_.joinMedianMs = percentile(through, 0.5);
    std::printf("%lld calls at once: %zu through, both sides joined after %.0f ms (median), %.0f ms (90th), %.0f ms "
                "(slowest)\n",
                static_cast<long long>(ids.size()), went, *figures_.joinMedianMs, percentile(through, 0.9),
                percentile(through, 1));
    printFailures();
}

void ScaleRun::measureRelay()
{
    // The relay measure opens its own host and pipes at the server while the fleet stays online,
    // so its figures are taken under that idle load.
    figures_.relay = RelayThroughput::measure(server_.host(), server_.pid(), setup_.relayRounds);
    std::printf("relay measured with %d hosts online\n", fleet_.online());
    if (!figures_.relay)
        return;
    for (const auto& [what, path] : {std::pair{"direct", &figures_.relay->direct}, std::pair{"relayed", &figures_.relay->relayed}}) {
        std::printf("%s: %.2f GB/s in its best round; busy, of one core:", what, path->bytesPerSecond / 1e9);
        for (const RelayThroughput::Busy& busy : path->busiest)
            std::printf(" %s %.2f,", qPrintable(busy.thread), busy.share);
        // A thread that had a core to itself almost all the time is what the path waited for.
        if (!path->busiest.isEmpty() && path->busiest.first().share >= 0.85)
            std::printf(" limited by %s\n", qPrintable(path->busiest.first().thread));
        else
            std::printf(" no thread had a core to itself: limited by the machine's other work\n");
    }
}

void ScaleRun::measureBurst()
{
    // Nothing is printed here when the burst could not be set up.
    figures_.burst = RelayBurst::run(server_.host(), server_.pid(), setup_.afterBurst);
    if (!figures_.burst)
        return;
    std::printf("relay burst: the server held %.0f MiB idle, %.0f MiB with the relay full, %.0f MiB %lld s after "
                "every pipe closed\n",
                figures_.burst->idleMegabytes, figures_.burst->filledMegabytes, figures_.burst->afterMegabytes,
                static_cast<long long>(setup_.afterBurst.count()));
    if (const auto pace = figures_.burst->streamBytesPerSecond)
        std::printf("a session streaming beside the full relay: %.2f MB/s\n", *pace / 1e6);
    else
        std::printf("a session streaming beside the full relay did not go through\n");
}

void ScaleRun::measureRestart()
{
    // Counted while the old server still runs; it is the number that re-registration must reach.
    const int before = fleet_.online();
    const auto start = Clock::now();
    // Timed on this clock, so stopSeconds includes any kill that followed a stop that timed out.
    const auto stopped = server_.stop();
    // From here every registration is with the new process.
    fleet_.mark();
    const double stopSeconds = secondsSince(start);
    if (!server_.start()) {
        std::printf("restart: the server did not start again\n");
        // On a failed start, reregisterSeconds stays empty.
        return;
    }
    std::printf("restart: stopped in %.1f s%s, taking connections again %.1f s later\n", stopSeconds,
                stopped ? "" : " (killed: it did not stop by itself)", secondsSince(start) - stopSeconds);
    const bool all = waitUntil([&] { return fleet_.registeredSinceMark() >= before; }, reregisterPatience,
                               "registered again", [this] { return fleet_.registeredSinceMark(); });
    // Measured from the start of the stop, so it includes both stopping and starting; it is stored
    // even when the time ran out, and is then a floor.
    const double seconds = secondsSince(start);
    figures_.reregisterSeconds = seconds;
    std::printf("%d of the %d hosts registered again %.1f s after the stop began%s; %d came back with another ID\n",
                fleet_.registeredSinceMark(), before, seconds,
                all ? "" : " (the time ran out: the figure is a floor)", fleet_.idsChangedSinceMark());
    printFailures();
}

} // namespace ryn::bench
