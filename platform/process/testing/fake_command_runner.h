#pragma once

#include "platform/process/command_runner.h"

#include <QList>
#include <QMutex>
#include <QPromise>
#include <QWaitCondition>

#include <functional>
#include <memory>

namespace ryn::test {

// A runner that starts nothing: it records every command (program first, then its arguments) and
// answers with what the test's responder says, at once or, for the runs the test holds, when the
// test releases them. Usable from any thread.
class FakeCommandRunner : public CommandRunner {
public:
    using Responder = std::function<CommandResult(const QStringList& command)>;
    using Match = std::function<bool(const QStringList& command)>;

    struct Run {
        QStringList command;
        std::chrono::milliseconds limit;
    };

    ~FakeCommandRunner() override;

    QFuture<CommandResult> run(const QString& program, const QStringList& arguments,
                               std::chrono::milliseconds limit = defaultLimit) override;

    // Until set, every run succeeds with no output.
    void setResponder(Responder responder);
    // Matching runs wait until release().
    void holdWhen(Match match);
    // Waits until at least `count` runs are being held.
    bool waitForHeld(int count = 1, int timeoutMs = 10000);
    // Lets the held runs finish with their answers; later runs are no longer held.
    void release();

    QList<Run> runs() const;
    QList<QStringList> commands() const;

private:
    struct Held {
        std::shared_ptr<QPromise<CommandResult>> promise;
        CommandResult answer;
    };

    mutable QMutex mutex_;
    QWaitCondition heldChanged_;
    Responder responder_;
    Match hold_;
    QList<Run> runs_;
    QList<Held> held_;
};

} // namespace ryn::test
