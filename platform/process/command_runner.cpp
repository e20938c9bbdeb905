/*
 * Provides the blocking and callback ways to consume a run's future. runAndWait and resultOf block
 * until the run ends. whenDone delivers the same result later through a watcher owned by
 * `context`.
 */
#include "platform/process/command_runner.h"

#include <QFutureWatcher>

namespace ryn {

CommandResult CommandRunner::runAndWait(const QString& program, const QStringList& arguments,
                                        std::chrono::milliseconds limit)
{
    return resultOf(run(program, arguments, limit));
}

CommandResult resultOf(QFuture<CommandResult> run)
{
    run.waitForFinished();
    // A future that finished without any result counts as a failed run with status -1, so callers
    // never read a missing result.
    if (run.resultCount() == 0)
        return {-1, QStringLiteral("the run was abandoned before it finished")};
    return run.result();
}

void whenDone(QFuture<CommandResult> run, QObject* context, std::function<void(const CommandResult&)> handler)
{
    // The watcher belongs to `context`, so it is destroyed with it. Connecting with `context` as
    // the receiver means the handler runs on that thread and is dropped if `context` goes first.
    auto* watcher = new QFutureWatcher<CommandResult>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, handler = std::move(handler)] {
        watcher->deleteLater();
        handler(resultOf(watcher->future()));
    });
    // The future is set only after the connection is made, so a run that has already finished
    // still reaches the handler.
    watcher->setFuture(std::move(run));
}

} // namespace ryn
