#pragma once

#include "base/file_descriptor.h"

#include <QString>

#include <optional>

namespace ryn {

// The folder received files go to. It is opened once per file and every name is looked up in it
// alone (callers pass plain names, never paths): a file is only ever made new and private, and a
// move never replaces what is already there.
class DownloadFolder {
public:
    // The user's download folder, made when missing.
    static std::optional<DownloadFolder> open();
    static std::optional<DownloadFolder> open(const QString& path);

    const QString& path() const { return path_; }

    // A new file of mode 0600, open for writing. Not open (errno tells why) when anything has that
    // name already, a symbolic link included: it is never followed.
    FileDescriptor createNew(const QString& name);

    enum class Move { moved, taken, failed };
    // Renames `from` to `to` unless something has that name (errno tells why on failure).
    Move moveNoReplace(const QString& from, const QString& to);

    bool remove(const QString& name);

private:
    DownloadFolder(QString path, FileDescriptor folder);

    QString path_;
    FileDescriptor folder_;
};

} // namespace ryn
