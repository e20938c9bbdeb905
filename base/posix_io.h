#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ryn {

// Whole reads and writes on a file descriptor, going on after interruptions and short transfers.
// Used where a file's mode must be chosen at creation or an error must be told apart by errno,
// which QFile does not offer.
bool writeAll(int fd, QByteArrayView bytes);
// Everything up to the end of the file; nothing on a read error (errno tells which).
std::optional<QByteArray> readAll(int fd);

} // namespace ryn
