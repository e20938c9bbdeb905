#pragma once

#include "platform/process/command_runner.h"

#include <atomic>
#include <chrono>

namespace ryn {

// One run of a system tool on the calling thread, from start to end. The tool is started directly
// (posix_spawn, never a shell) in a process group of its own, with standard input from /dev/null
// and both output streams on pipes that are read as the bytes come, so a tool that writes a lot
// never stalls on a full pipe. A tool that outlasts its limit, or that is still running when
// `abandon` is set, gets SIGTERM, then SIGKILL after a grace period.
struct ChildProcess {
    struct Limits {
        std::chrono::milliseconds run = CommandRunner::defaultLimit;
        std::chrono::milliseconds grace{2000};
        // After the tool exits, its pipes are read for this long at most: a process it left
        // running in the background may hold them open.
        std::chrono::milliseconds drain{1000};
        // What is kept of each stream; the rest is read and dropped.
        qsizetype keptBytes = qsizetype(4) << 20;
    };

    static CommandResult run(const QString& program, const QStringList& arguments, const Limits& limits,
                             const std::atomic<bool>& abandon);
};

} // namespace ryn
