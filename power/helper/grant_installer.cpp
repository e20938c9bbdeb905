#include "power/helper/grant_installer.h"

#include "base/file_descriptor.h"
#include "power/helper/helper_request.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ryn::helper {

namespace {

// The calling user as sudo or pkexec set it.
std::optional<std::string> callingUser(const HelperSystem& system)
{
    for (const char* variable : {"SUDO_UID", "PKEXEC_UID"}) {
        const std::optional<std::string> text = system.environment(variable);
        if (!text)
            continue;
        uid_t uid = 0;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), uid);
        if (error != std::errc() || end != text->data() + text->size() || text->empty())
            return std::nullopt;
        return system.userName(uid);
    }
    return std::nullopt;
}

// A folder that only root can change, and everyone may enter: made when missing, never a link.
bool rootOnlyFolder(const std::string& path, bool create)
{
    if (create) {
        if (::mkdir(path.c_str(), 0755) == 0)
            ::chmod(path.c_str(), 0755); // whatever the umask left out
        else if (errno != EEXIST)
            return false;
    }
    struct stat st {};
    const bool safe = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0;
    if (!safe)
        complain(path + " is not a folder that only root can change");
    return safe;
}

bool copyAll(int from, int to)
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(from, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, chunk + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

// A new file beside `target`, made with O_EXCL under a name that starts with a dot and has a
// random end; filled by `fill`, given its owner and mode, then checked by `check` and renamed over
// `target`. Removed on any failure.
template <typename Fill, typename Check>
bool replaceFile(const std::string& target, mode_t mode, Fill fill, Check check)
{
    const size_t slash = target.rfind('/');
    std::string temporary = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.isOpen()) {
        complain("cannot create a file beside " + target + ": " + std::strerror(errno));
        return false;
    }
    const bool written = fill(file.get()) && ::fchown(file.get(), 0, 0) == 0 && ::fchmod(file.get(), mode) == 0
                         && ::fsync(file.get()) == 0 && file.close();
    if (written && check(temporary) && ::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

bool copySelf(const HelperSystem& system)
{
    const FileDescriptor self(::open(system.selfPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!self.isOpen()) {
        complain("cannot read " + system.selfPath);
        return false;
    }
    return replaceFile(
        system.path(GrantInstaller::installedHelper), 0755, [&](int to) { return copyAll(self.get(), to); },
        [](const std::string&) { return true; });
}

// The grant lines installed before, one per user: read only from a regular file that root owns,
// never through a link, and only lines of the grant's own shape for a fit user name, so that
// whatever else found its way into the file is not carried on.
std::vector<std::string> installedGrants(const HelperSystem& system)
{
    const FileDescriptor file(
        ::open(system.path(GrantInstaller::sudoersFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!file.isOpen() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0)
        return {};
    std::vector<std::string> grants;
    std::istringstream lines(readWhole(file.get()));
    for (std::string line; std::getline(lines, line);) {
        const std::string user = line.substr(0, line.find(' '));
        if (GrantInstaller::isSudoersUserName(user) && line + '\n' == GrantInstaller::grantLine(user))
            grants.push_back(line + '\n');
    }
    return grants;
}

// The installed grants with the user's own line, which is added once.
std::string grantsWith(const HelperSystem& system, const std::string& user)
{
    std::vector<std::string> grants = installedGrants(system);
    const std::string own = GrantInstaller::grantLine(user);
    if (std::find(grants.begin(), grants.end(), own) == grants.end())
        grants.push_back(own);
    std::string text;
    for (const std::string& grant : grants)
        text += grant;
    return text;
}

bool writeGrant(const HelperSystem& system, const std::string& text)
{
    const bool installed = replaceFile(
        system.path(GrantInstaller::sudoersFile), 0440,
        [&](int to) { return ::write(to, text.data(), text.size()) == ssize_t(text.size()); },
        [&](const std::string& path) {
            return system.runProgram({Tools::visudo, "-c", "-q", "-f", path}) == 0;
        });
    if (!installed)
        complain("the sudoers line was not installed");
    return installed;
}

} // namespace

bool GrantInstaller::isSudoersUserName(std::string_view name)
{
    const auto allowed = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; };
    return !name.empty() && name.size() <= 32 && ((name.front() >= 'a' && name.front() <= 'z') || name.front() == '_')
           && std::all_of(name.begin(), name.end(), allowed);
}

std::string GrantInstaller::grantLine(const std::string& user)
{
    return user + " ALL=(root) NOPASSWD: " + installedHelper + "\n";
}

int GrantInstaller::install(const HelperSystem& system)
{
    const std::optional<std::string> user = callingUser(system);
    if (!user || !isSudoersUserName(*user)) {
        complain("install-grant: the calling user is unknown or has a name sudoers cannot hold");
        return usage;
    }
    if (!rootOnlyFolder(system.path("/usr/local/libexec"), true) || !rootOnlyFolder(system.path(helperFolder), true)
        || !rootOnlyFolder(system.path(sudoersFolder), false))
        return failure;
    if (!copySelf(system) || !writeGrant(system, grantsWith(system, *user)))
        return failure;
    return success;
}

} // namespace ryn::helper
