#pragma once

#include "bench/pairing/host_fleet.h"
#include "bench/pairing/load_loop.h"
#include "bench/pairing/relay_burst.h"
#include "bench/pairing/relay_throughput.h"
#include "bench/pairing/server_process.h"

#include <chrono>
#include <functional>
#include <optional>

namespace ryn::bench {

struct ScaleSetup {
    int hosts = 10000;
    // Two ping rounds, so that every host's ping falls into it twice.
    std::chrono::seconds idle{50};
    int calls = 50;
    int relayRounds = 12;
    // How long after the relay's burst its memory is read again.
    std::chrono::seconds afterBurst{60};
};

// What one run measured; a figure it could not measure stays empty.
struct ScaleFigures {
    std::optional<double> idleCpu;         // of one core
    std::optional<double> residentMegabytes;
    std::optional<double> joinMedianMs;
    std::optional<double> reregisterSeconds;
    std::optional<RelayThroughput> relay;
    std::optional<RelayBurst> burst;
};

// The server with the fleet of hosts idle beside it, step by step: the hosts registered, the
// server's processor time and memory while they idle, a burst of calls, the relay's throughput,
// the relay filled and let go, and the server restarted with its bindings until every host is
// back. Each step says what it
// saw as it ends; its time is bounded.
class ScaleRun {
public:
    ScaleRun(ServerProcess& server, quint16 port, const ScaleSetup& setup);

    // False when not one host registered.
    bool registerHosts();
    void measureIdle();
    void measureCalls();
    void measureRelay();
    void measureBurst();
    void measureRestart();

    const ScaleFigures& figures() const { return figures_; }

private:
    // Waits until `done`, bounded, saying how far it got every so often; false when the time ran out.
    bool waitUntil(const std::function<bool()>& done, std::chrono::seconds patience, const char* what,
                   const std::function<int()>& count);
    void printFailures();

    ServerProcess& server_;
    const boost::asio::ip::tcp::endpoint endpoint_;
    const ScaleSetup setup_;
    LoadLoop loop_;
    HostFleet fleet_;
    ScaleFigures figures_;
};

} // namespace ryn::bench
