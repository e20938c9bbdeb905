#pragma once

#include "base/file_descriptor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ryn::test {

// A file whose first `readable` bytes read, and whose next read fails: the test's own memory seen
// through /proc, where the page after a mapped file of that size lies past the file's end.
class UnreadableFile {
public:
    explicit UnreadableFile(size_t readable)
        : backing_(::memfd_create("unreadable", MFD_CLOEXEC)), mapped_(readable + size_t(::sysconf(_SC_PAGESIZE)))
    {
        if (!backing_.isOpen() || ::ftruncate(backing_.get(), off_t(readable)) != 0)
            return;
        memory_ = ::mmap(nullptr, mapped_, PROT_READ, MAP_SHARED, backing_.get(), 0);
    }
    ~UnreadableFile()
    {
        if (memory_ != MAP_FAILED)
            ::munmap(memory_, mapped_);
    }

    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

    // A new descriptor placed at the start; not open when the memory could not be set up. The
    // file must outlive the reads through it.
    FileDescriptor open() const
    {
        if (memory_ == MAP_FAILED)
            return FileDescriptor();
        FileDescriptor file(::open("/proc/self/mem", O_RDONLY | O_CLOEXEC));
        const auto at = off_t(reinterpret_cast<quintptr>(memory_));
        if (file.isOpen() && ::lseek(file.get(), at, SEEK_SET) != at)
            return FileDescriptor();
        return file;
    }

private:
    FileDescriptor backing_;
    size_t mapped_;
    void* memory_ = MAP_FAILED;
};

} // namespace ryn::test
