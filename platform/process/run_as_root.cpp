/*
 * Chooses how to gain root, in order: sudo when a probe run succeeds without a prompt, then pkexec
 * when its file is executable, otherwise a -1 result.
 */
#include "platform/process/run_as_root.h"

#include <QFileInfo>

namespace ryn {

CommandResult runAsRoot(CommandRunner& runner, const QStringList& command, std::chrono::milliseconds limit,
                        const RootTools& tools)
{
    if (command.isEmpty())
        return {-1, QStringLiteral("no command to run as root")};
    // With -n sudo fails rather than prompting, so status 0 means it needs no password; "--" ends
    // sudo's own options before the command.
    if (runner.runAndWait(tools.sudo, {QStringLiteral("-n"), QStringLiteral("true")}).status == 0)
        return runner.runAndWait(tools.sudo, QStringList{QStringLiteral("-n"), QStringLiteral("--")} + command, limit);
    if (QFileInfo(tools.pkexec).isExecutable())
        return runner.runAndWait(tools.pkexec, command, limit);
    return {-1, QStringLiteral("cannot become root: sudo asks for a password and pkexec is not installed")};
}

} // namespace ryn
