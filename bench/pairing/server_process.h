#pragma once

#include "platform/process/tied_process.h"

#include <QString>

#include <optional>

namespace ryn::bench {

// The pairing server as a process of its own, as an operator runs it: a plain listener on one
// loopback port and a bindings file in its folder, so that it can be stopped (SIGTERM) and started
// again with the bindings it kept. Only those options are given, so that any server program that
// takes them can be measured.
class ServerProcess {
public:
    struct Setup {
        QString program;
        // Its home (log, state) and its bindings file.
        QString folder;
        quint16 port = 0;
    };

    explicit ServerProcess(Setup setup);
    // Kills it when it still runs.
    ~ServerProcess();

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts it and waits (bounded) until it takes connections; false when it did not.
    bool start();
    // Asks it to stop and waits (bounded) until it is gone: the seconds that took, or nothing
    // when it had to be killed.
    std::optional<double> stop();

    // "127.0.0.1:PORT", as clients are told the pairing host.
    QString host() const;
    qint64 pid() const { return process_.processId(); }
    // Processor time it has used so far, in seconds, and memory it holds resident now, in MiB.
    double cpuSeconds() const;
    double residentMegabytes() const;

private:
    bool takesConnections() const;

    const Setup setup_;
    TiedProcess process_;
};

} // namespace ryn::bench
