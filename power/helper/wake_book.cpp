/*
 * Keeps the list of set wakes in a root-only folder under an exclusive flock held for the book's
 * whole lifetime, so open, the edits and save form one section no other helper can enter. open
 * loads the file and drops malformed lines. The edits change memory only, and save writes the
 * whole list anew and swaps it in by rename.
 */
#include "power/helper/wake_book.h"

#include "power/helper/helper_request.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ryn::helper {

namespace {

bool isPlainFolder(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a link to a folder fails this test.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Lines of "<unix seconds> <text>"; a line of any other shape is dropped.
std::vector<RecordedWake> parseBook(const std::string& text)
{
    std::vector<RecordedWake> wakes;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        const size_t space = line.find(' ');
        // An empty line, or one without a space such as garbage, is skipped.
        if (space == std::string_view::npos)
            continue;
        RecordedWake wake;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + space, wake.at);
        wake.text = std::string(line.substr(space + 1));
        // The number must fill everything before the first space: in 12x parsing stops at x and
        // the line is dropped. The text keeps everything after that space, further spaces
        // included, and must still parse as a slot text.
        if (error == std::errc() && rest == line.data() + space && parseSlotText(wake.text))
            wakes.push_back(std::move(wake));
    }
    return wakes;
}

bool writeWhole(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried, and a zero-length write counts as failure so the loop
        // cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

WakeBook::WakeBook(FileDescriptor lock, std::string file, std::vector<RecordedWake> wakes)
    : lock_(std::move(lock))
    , file_(std::move(file))
    , wakes_(std::move(wakes))
{
}

std::optional<WakeBook> WakeBook::open(const HelperSystem& system)
{
    const std::string dir = system.path(folder);
    // mkdir makes one level only; an existing path is accepted here and checked just below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isPlainFolder(dir)) {
        complain(dir + " is not a plain folder");
        return std::nullopt;
    }
    FileDescriptor lock(::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // flock blocks until any other holder closes its lock, and the lock stays held while lock_
    // lives.
    if (!lock.isOpen() || ::flock(lock.get(), LOCK_EX) != 0)
        return std::nullopt;
    const std::string file = dir + "/wakes";
    std::vector<RecordedWake> wakes;
    const FileDescriptor existing(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // A missing or unopenable wakes file, including a link refused by O_NOFOLLOW, gives an empty
    // book.
    if (existing.isOpen())
        wakes = parseBook(readWhole(existing.get()));
    return WakeBook(std::move(lock), file, std::move(wakes));
}

bool WakeBook::contains(std::int64_t at) const
{
    return std::any_of(wakes_.begin(), wakes_.end(), [at](const RecordedWake& wake) { return wake.at == at; });
}

void WakeBook::add(const RecordedWake& wake)
{
    // Removing first keeps at most one entry per instant, so a new text replaces the old one.
    remove(wake.at);
    wakes_.push_back(wake);
}

void WakeBook::remove(std::int64_t at)
{
    std::erase_if(wakes_, [at](const RecordedWake& wake) { return wake.at == at; });
}

std::vector<RecordedWake> WakeBook::take(const std::string& text)
{
    std::vector<RecordedWake> taken;
    std::copy_if(wakes_.begin(), wakes_.end(), std::back_inserter(taken),
                 [&](const RecordedWake& wake) { return wake.text == text; });
    std::erase_if(wakes_, [&](const RecordedWake& wake) { return wake.text == text; });
    return taken;
}

void WakeBook::dropPast(std::int64_t now)
{
    // A wake at exactly now counts as past.
    std::erase_if(wakes_, [now](const RecordedWake& wake) { return wake.at <= now; });
}

std::optional<std::int64_t> WakeBook::earliest() const
{
    const auto first = std::min_element(wakes_.begin(), wakes_.end(),
                                        [](const RecordedWake& a, const RecordedWake& b) { return a.at < b.at; });
    return first == wakes_.end() ? std::nullopt : std::optional<std::int64_t>(first->at);
}

bool WakeBook::save() const
{
    std::string text;
    for (const RecordedWake& wake : wakes_)
        text += std::to_string(wake.at) + ' ' + wake.text + '\n';
    const std::string fresh = file_ + ".new";
    FileDescriptor out(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The new content is synced to disk before rename replaces the old file, so the file holds
    // either the whole old list or the whole new one. On any failure the temporary file is removed
    // and the old file stays.
    if (!out.isOpen() || !writeWhole(out.get(), text) || ::fsync(out.get()) != 0 || !out.close()
        || ::rename(fresh.c_str(), file_.c_str()) != 0) {
        complain("cannot write " + file_);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

} // namespace ryn::helper
