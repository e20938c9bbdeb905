#pragma once

#include "platform/process/child_process.h"
#include "platform/process/command_runner.h"

#include <QThreadPool>

#include <atomic>

namespace ryn {

// The real runner: each run waits for its tool on a thread of the runner's own pool, so the
// callers' threads never block and long runs do not hold up Qt's shared pool.
class ProcessRunner : public CommandRunner {
public:
    explicit ProcessRunner(ChildProcess::Limits limits = {});
    // Stops the tools still running and waits for their threads.
    ~ProcessRunner() override;

    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;

    QFuture<CommandResult> run(const QString& program, const QStringList& arguments,
                               std::chrono::milliseconds limit = defaultLimit) override;

private:
    ChildProcess::Limits limits_;
    std::atomic<bool> closing_{false};
    QThreadPool pool_;
};

} // namespace ryn
