/*
 * Runs one external program to completion on the caller's thread. spawn() creates two output pipes
 * and starts the program through posix_spawn in its own process group. run() then loops: it polls
 * both pipes, plus the child's pidfd where there is one, and reads each ready stream into a capped
 * buffer. Once the child is reaped it drains the pipes for a bounded time. A child past the run
 * limit, or one running when `abandon` is set, is stopped, and the result is built from the two
 * streams and the wait status.
 */
#include "platform/process/child_process.h"

#include "base/file_descriptor.h"
#include "base/utf8.h"

#include <QByteArrayList>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ryn {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks at `abandon` (and, where pidfd is missing, at the child).
constexpr milliseconds pollSlice{100};

// One output pipe of the child. `kept` holds at most keptBytes of what was read. `cut` records
// that bytes beyond the cap were dropped. Once read() returns end of stream or an error, `fd` is
// closed, which takes the stream out of polling.
struct Stream {
    FileDescriptor fd;
    QByteArray kept;
    bool cut = false;

    // One read, after poll said there is something: data, the end of the stream or an error.
    void readOnce(qsizetype keptBytes)
    {
        std::array<char, 65536> chunk;
        ssize_t n = 0;
        do
            n = ::read(fd.get(), chunk.data(), chunk.size());
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            fd.close();
            return;
        }
        // `room` is what the cap still allows. For example, with a cap of 4194304, 4194300 bytes
        // kept and a read of 65536, only 4 bytes are appended and `cut` becomes true. The rest is
        // read anyway, so the pipe never fills.
        const qsizetype room = std::max<qsizetype>(0, keptBytes - kept.size());
        kept.append(chunk.data(), std::min<qsizetype>(room, n));
        cut = cut || n > room;
    }

    QString text() const
    {
        if (!cut)
            return decodeUtf8(kept).value_or(QString());
        // A stream cut short may end inside a character: only that unfinished character is
        // left out; any invalid byte before it still makes the whole stream count as not text.
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder.decode(kept);
        return decoder.hasError() ? QString() : text;
    }
};

// Through syscall(): glibc 2.36 declares pidfd_open without C linkage.
int openPidfd(pid_t pid)
{
    // Returns -1 when the call fails. The code then falls back to short sleeps and waitpid
    // polling.
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// A signal death is reported the way shells do it, as 128 plus the signal number. For example,
// SIGKILL (9) gives 137.
int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    return 128 + WTERMSIG(waitStatus);
}

// Gives a poll timeout rounded up by 1 ms and clamped to 0..pollSlice. With 250.4 ms left this
// gives 100. With 5 ms overdue it gives 0. The cap makes every wait come back to check `abandon`
// again.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return int(std::clamp<milliseconds::rep>(left.count() + 1, 0, pollSlice.count()));
}

class Child {
public:
    explicit Child(pid_t pid) : pid_(pid), pidfd_(openPidfd(pid)) {}

    pid_t pid() const { return pid_; }
    // The descriptor that becomes readable when the child exits; -1 where the kernel has none.
    int exitDescriptor() const { return pidfd_.get(); }
    const std::optional<int>& waitStatus() const { return waitStatus_; }

    // The status is cached once it has been collected, so waitpid is never called again for a pid
    // already reaped. A child still running, or a waitpid error, gives false.
    bool reap()
    {
        if (waitStatus_)
            return true;
        int status = 0;
        pid_t r = 0;
        do
            r = ::waitpid(pid_, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r == pid_)
            waitStatus_ = status;
        return bool(waitStatus_);
    }

    // SIGTERM to the child's group, SIGKILL once the grace period has passed; returns once the
    // child is gone.
    void stop(milliseconds grace)
    {
        signal(SIGTERM);
        const auto deadline = Clock::now() + grace;
        // Each round sleeps until the child exits or the grace deadline passes, whichever comes
        // first.
        while (!reap() && Clock::now() < deadline)
            waitForExit(millisecondsUntil(deadline));
        if (reap())
            return;
        // SIGKILL cannot be caught, so the blocking waitpid that follows is expected to end.
        signal(SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waitStatus_ = status;
    }

private:
    // The child leads its own group, set up by spawn(), so a signal to -pid also reaches whatever
    // it started. If sending to the group fails, the child alone is signalled.
    void signal(int number)
    {
        if (::kill(-pid_, number) != 0)
            ::kill(pid_, number);
    }

    void waitForExit(int timeoutMs)
    {
        pollfd exit{pidfd_.get(), POLLIN, 0};
        ::poll(&exit, pidfd_.isOpen() ? 1 : 0, pidfd_.isOpen() ? timeoutMs : std::min(timeoutMs, 20));
    }

    pid_t pid_;
    FileDescriptor pidfd_;
    std::optional<int> waitStatus_;
};

struct Spawned {
    std::optional<Child> child;
    int error = 0;
};

// On failure, returns the error number and no child. Read ends already stored in the streams stay
// open. The write ends are closed when this function returns, so the parent sees end of stream
// once the child and everything holding its copies have closed them.
Spawned spawn(const QString& program, const QStringList& arguments, Stream& out, Stream& err)
{
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return {std::nullopt, errno};
    out.fd = FileDescriptor(outPipe[0]);
    FileDescriptor outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return {std::nullopt, errno};
    err.fd = FileDescriptor(errPipe[0]);
    FileDescriptor errWrite(errPipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a tool that reads input gets end of file at once instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pipes were made with O_CLOEXEC, but the copies that dup2 places on descriptors 1 and 2
    // do not carry the flag, so they survive the exec.
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);

    // The tool starts with no blocked signals and SIGPIPE at its default, whatever this process
    // set for itself, in a group of its own so that stopping it reaches what it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // The program path is encoded like a file name, and arguments are encoded as UTF-8. `encoded`
    // must outlive posix_spawn, because argv points into its buffers.
    QByteArrayList encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded << argument.toUtf8();
    std::vector<char*> argv;
    for (QByteArray& item : encoded)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does no PATH search, so `program` is used exactly as given. The child inherits
    // this process's environment. The error comes back as the return value, not in errno.
    const int error = ::posix_spawn(&pid, encoded.front().constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return {std::nullopt, error};
    return {Child(pid), 0};
}

} // namespace

CommandResult ChildProcess::run(const QString& program, const QStringList& arguments, const Limits& limits,
                                const std::atomic<bool>& abandon)
{
    Stream out;
    Stream err;
    Spawned spawned = spawn(program, arguments, out, err);
    if (!spawned.child)
        return {-1, program + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(spawned.error))};
    Child& child = *spawned.child;

    const auto deadline = Clock::now() + limits.run;
    // This is set once, on the first round after the child is reaped. From then on, the loop only
    // drains the pipes.
    std::optional<Clock::time_point> drainDeadline;
    QString stopped;
    for (;;) {
        if (child.reap() && !drainDeadline)
            drainDeadline = Clock::now() + limits.drain;
        const bool streamsOpen = out.fd.isOpen() || err.fd.isOpen();
        // After the exit, the loop ends when both streams are at end of stream or when the drain
        // time is up. A background process holding a pipe therefore delays the result by at most
        // `drain`.
        if (drainDeadline && (!streamsOpen || Clock::now() >= *drainDeadline))
            break;
        if (!drainDeadline && (Clock::now() >= deadline || abandon)) {
            // The reason names the program. For a timeout it also gives the limit in whole
            // seconds; for example, a limit of 60000 ms gives "60 s".
            stopped = abandon ? QStringLiteral("%1 was stopped: the program is closing").arg(program)
                              : QStringLiteral("%1 did not finish within %2 s and was stopped")
                                    .arg(program)
                                    .arg(std::chrono::duration_cast<std::chrono::seconds>(limits.run).count());
            child.stop(limits.grace);
            break;
        }

        // There are up to three slots: the open streams first, then the pidfd. A slot without a
        // stream keeps a null entry in `streams`, so it is never read.
        std::array<pollfd, 3> fds{};
        std::array<Stream*, 3> streams{};
        nfds_t count = 0;
        for (Stream* stream : {&out, &err}) {
            if (!stream->fd.isOpen())
                continue;
            streams[count] = stream;
            fds[count++] = {stream->fd.get(), POLLIN, 0};
        }
        // The pidfd is watched only until the exit. After reaping it stays readable, and polling
        // it would make every drain round return at once.
        if (!drainDeadline && child.exitDescriptor() >= 0)
            fds[count++] = {child.exitDescriptor(), POLLIN, 0};
        const int timeout = millisecondsUntil(drainDeadline ? *drainDeadline : deadline);
        // Without a pidfd, nothing wakes poll when the child exits, so each round is capped at 20
        // ms to notice the exit soon enough.
        const int timeoutMs = child.exitDescriptor() >= 0 || drainDeadline ? timeout : std::min(timeout, 20);
        if (::poll(fds.data(), count, timeoutMs) < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < count; ++i)
            if (streams[i] && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                streams[i]->readOnce(limits.keptBytes);
    }

    // This is reached without a reaped child only when poll itself failed. The child is then
    // stopped, so waitStatus() holds a value below.
    if (!child.reap())
        child.stop(limits.grace);
    if (!stopped.isEmpty()) {
        const QString collected = out.text() + err.text();
        // Output collected before the stop comes first, then a line break and the reason. For
        // example, "started" followed by the timeout line starts with "started\n".
        return {-1, collected.isEmpty() ? stopped : collected + QLatin1Char('\n') + stopped};
    }
    return {statusOf(*child.waitStatus()), out.text() + err.text()};
}

} // namespace ryn
