#pragma once

#include "platform/process/command_runner.h"

namespace ryn {

// Where the two ways of becoming root live on this system.
struct RootTools {
    QString sudo = QStringLiteral("/usr/bin/sudo");
    QString pkexec = QStringLiteral("/usr/bin/pkexec");
};

// Runs `command` (an absolute path, then its arguments) as root: through sudo when sudo needs no
// password, otherwise through pkexec, which asks for an administrator's password in the desktop;
// where neither can work, fails with -1 and a text that says so. The arguments stay a list all
// the way: sudo and pkexec hand each one to the program unchanged. The caller waits for both runs,
// one after the other: for callers on a background queue, never the main thread.
CommandResult runAsRoot(CommandRunner& runner, const QStringList& command,
                                 std::chrono::milliseconds limit = CommandRunner::defaultLimit,
                                 const RootTools& tools = {});

} // namespace ryn
