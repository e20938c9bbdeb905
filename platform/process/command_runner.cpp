#include "platform/process/command_runner.h"

namespace ryn {

CommandResult CommandRunner::runAndWait(const QString& program, const QStringList& arguments,
                                        std::chrono::milliseconds limit)
{
    return resultOf(run(program, arguments, limit));
}

CommandResult resultOf(QFuture<CommandResult> run)
{
    run.waitForFinished();
    if (run.resultCount() == 0)
        return {-1, QStringLiteral("the run was abandoned before it finished")};
    return run.result();
}

} // namespace ryn
