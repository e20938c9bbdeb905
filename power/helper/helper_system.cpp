/*
 * Connects the helper to the live machine. HelperSystem::machine fills each hook with the real
 * system: runFixed for programs, the wall clock, the process environment and the password
 * database. runFixed, readWhole and complain are the small process and I/O tools the other files
 * share.
 */
#include "power/helper/helper_system.h"

#include "power/helper/helper_request.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ryn::helper {

namespace {

std::optional<std::string> passwordEntryName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A nonzero return is an error and a null result means no entry; both give nothing, as does a
    // record too large for the 16384-byte buffer.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return std::string(found->pw_name);
}

} // namespace

HelperSystem HelperSystem::machine()
{
    HelperSystem system;
    system.runProgram = runFixed;
    system.now = [] { return std::int64_t(std::time(nullptr)); };
    system.environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    system.userName = passwordEntryName;
    return system;
}

int runFixed(const std::vector<std::string>& argv)
{
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    // Writable arrays because the environment is passed as char*; nothing is inherited from the
    // caller.
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char locale[] = "LC_ALL=C";
    char* environment[] = {path, locale, nullptr};

    pid_t pid = 0;
    // argv must not be empty, since argv.front() is the program's absolute path.
    const int error = ::posix_spawn(&pid, argv.front().c_str(), nullptr, nullptr, arguments.data(), environment);
    if (error != 0) {
        complain("cannot start " + argv.front() + ": " + std::strerror(error));
        return failure;
    }
    int status = 0;
    // Waits again when a signal interrupts the wait; any other error gives failure.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return failure;
    // A program killed by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readWhole(int fd)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // An interrupted read is retried; 0 (end of file) or a real error ends the text.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(chunk, size_t(n));
    }
}

void complain(std::string_view text)
{
    // Uses %.*s with the view's size because a string_view need not end in a null byte.
    std::fprintf(stderr, "ryn-power-helper: %.*s\n", int(text.size()), text.data());
}

} // namespace ryn::helper
