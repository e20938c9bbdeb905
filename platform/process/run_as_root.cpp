#include "platform/process/run_as_root.h"

#include <QFileInfo>

namespace ryn {

QFuture<CommandResult> runAsRoot(CommandRunner& runner, const QStringList& command, std::chrono::milliseconds limit,
                                 const RootTools& tools)
{
    if (command.isEmpty())
        return QtFuture::makeReadyFuture(CommandResult{-1, QStringLiteral("no command to run as root")});
    return runner.run(tools.sudo, {QStringLiteral("-n"), QStringLiteral("true")})
        .then([&runner, command, limit, tools](const CommandResult& probe) {
            if (probe.status == 0)
                return runner.run(tools.sudo, QStringList{QStringLiteral("-n"), QStringLiteral("--")} + command, limit);
            if (QFileInfo(tools.pkexec).isExecutable())
                return runner.run(tools.pkexec, command, limit);
            return QtFuture::makeReadyFuture(CommandResult{
                -1, QStringLiteral("cannot become root: sudo asks for a password and pkexec is not installed")});
        })
        .unwrap();
}

} // namespace ryn
