#include "platform/process/process_runner.h"

#include <QPromise>

#include <memory>

namespace ryn {

namespace {

// Runs mostly wait on their tools, so the pool may hold more of them than there are cores.
constexpr int maxConcurrentRuns = 16;

} // namespace

ProcessRunner::ProcessRunner(ChildProcess::Limits limits) : limits_(limits)
{
    pool_.setMaxThreadCount(maxConcurrentRuns);
    pool_.setObjectName(QStringLiteral("ryn.commands"));
}

ProcessRunner::~ProcessRunner()
{
    closing_ = true;
    pool_.waitForDone();
}

QFuture<CommandResult> ProcessRunner::run(const QString& program, const QStringList& arguments,
                                          std::chrono::milliseconds limit)
{
    auto promise = std::make_shared<QPromise<CommandResult>>();
    QFuture<CommandResult> future = promise->future();
    promise->start();
    ChildProcess::Limits limits = limits_;
    limits.run = limit;
    pool_.start([this, promise, program, arguments, limits] {
        promise->addResult(ChildProcess::run(program, arguments, limits, closing_));
        promise->finish();
    });
    return future;
}

} // namespace ryn
