#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QObject;

namespace ryn {

// What a system tool left behind. `status` is its exit status, or -1 when it could not be started
// or was stopped at its time limit; `output` is its standard output followed by its standard error,
// each decoded as UTF-8 (a stream that is not valid UTF-8 adds nothing). When the tool could not be
// started, or was stopped, the output says why.
struct CommandResult {
    int status = -1;
    QString output;

    bool operator==(const CommandResult&) const = default;
};

// The program's one way of starting system tools. A command is an argument list: each argument
// reaches the program as that one argument, whatever characters it holds, and no shell ever reads
// it. Real runs happen on a pool of threads, so callers on any thread may start any number at once.
class CommandRunner {
public:
    static constexpr std::chrono::milliseconds defaultLimit{60000};

    virtual ~CommandRunner() = default;

    // Starts `program` (an absolute path) with `arguments`; a run still going after `limit` is
    // stopped and fails.
    virtual QFuture<CommandResult> run(const QString& program, const QStringList& arguments,
                                       std::chrono::milliseconds limit = defaultLimit) = 0;

    // The same run, waited for: for callers on a background queue, never the main thread.
    CommandResult runAndWait(const QString& program, const QStringList& arguments,
                             std::chrono::milliseconds limit = defaultLimit);
};

// Waits for a run; one abandoned without a result counts as failed.
CommandResult resultOf(QFuture<CommandResult> run);

// Hands the run's result, as `resultOf` reads it, to `handler` on the thread of `context` once the
// run is over; nothing when `context` is gone by then. It watches the run rather than attaching a
// continuation to it: the run finishes on a pool thread, and a continuation attached while that
// thread finishes it may run on a future already gone (Qt 6.4).
void whenDone(QFuture<CommandResult> run, QObject* context, std::function<void(const CommandResult&)> handler);

} // namespace ryn
