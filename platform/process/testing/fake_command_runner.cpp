/*
 * Fakes command runs for tests. run() records each command and its limit under the mutex and works
 * out the answer from the responder outside the lock. It then either returns the answer ready or
 * parks it with a started promise when the hold matcher accepts the command. waitForHeld sleeps on
 * the condition signalled for each parked run, and release drops the matcher and completes the
 * parked promises.
 */
#include "platform/process/testing/fake_command_runner.h"

#include <QDeadlineTimer>

namespace ryn::test {

FakeCommandRunner::~FakeCommandRunner()
{
    // Held runs are finished with their answers before the fake goes away.
    release();
}

QFuture<CommandResult> FakeCommandRunner::run(const QString& program, const QStringList& arguments,
                                              std::chrono::milliseconds limit)
{
    const QStringList command = QStringList{program} + arguments;
    Responder responder;
    Match hold;
    {
        QMutexLocker lock(&mutex_);
        runs_.append({command, limit});
        // Copies are taken so the responder and matcher are called without the lock held, and they
        // may call back into the fake.
        responder = responder_;
        hold = hold_;
    }
    const CommandResult answer = responder ? responder(command) : CommandResult{0, {}};
    if (!hold || !hold(command))
        return QtFuture::makeReadyFuture(answer);

    auto promise = std::make_shared<QPromise<CommandResult>>();
    promise->start();
    QFuture<CommandResult> future = promise->future();
    QMutexLocker lock(&mutex_);
    held_.append({promise, answer});
    heldChanged_.wakeAll();
    return future;
}

void FakeCommandRunner::setResponder(Responder responder)
{
    QMutexLocker lock(&mutex_);
    responder_ = std::move(responder);
}

void FakeCommandRunner::holdWhen(Match match)
{
    QMutexLocker lock(&mutex_);
    hold_ = std::move(match);
}

bool FakeCommandRunner::waitForHeld(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&mutex_);
    while (held_.size() < count)
        if (!heldChanged_.wait(&mutex_, deadline))
            return held_.size() >= count;
    return true;
}

void FakeCommandRunner::release()
{
    QList<Held> held;
    {
        QMutexLocker lock(&mutex_);
        hold_ = nullptr;
        // Swapping the list out first means the promises are finished without the mutex held.
        held.swap(held_);
    }
    for (Held& run : held) {
        run.promise->addResult(run.answer);
        run.promise->finish();
    }
}

QList<FakeCommandRunner::Run> FakeCommandRunner::runs() const
{
    QMutexLocker lock(&mutex_);
    return runs_;
}

QList<QStringList> FakeCommandRunner::commands() const
{
    QList<QStringList> commands;
    for (const Run& run : runs())
        commands << run.command;
    return commands;
}

} // namespace ryn::test
