/*
 * Loops over write and read until every byte is written or end of file is reached. Calls
 * interrupted by a signal (EINTR) are retried, and any other error fails.
 */
#include "base/posix_io.h"

#include <cerrno>
#include <unistd.h>

namespace ryn {

bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that moves zero bytes while some are left also fails, so the loop cannot spin
        // forever.
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

std::optional<QByteArray> readAll(int fd)
{
    QByteArray bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            return bytes;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        bytes.append(chunk, n);
    }
}

} // namespace ryn
