#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>

namespace ryn {

// Shows a file in the desktop's file manager, selected: org.freedesktop.FileManager1's
// ShowItems with the file's URI on the session bus. Without a session bus, or when no file
// manager answers, the file's folder is opened instead. Returns at once; the answer is awaited
// on the calling thread's event loop. Main thread.
class FileRevealer {
public:
    // Opens a folder; by default `xdg-open` with the folder as its only argument.
    using FolderOpener = std::function<void(const QString& folder)>;

    static void openWithXdgOpen(const QString& folder);

    explicit FileRevealer(QDBusConnection bus = QDBusConnection::sessionBus(), FolderOpener openFolder = openWithXdgOpen);

    void reveal(const QString& path) const;

private:
    QDBusConnection bus_;
    FolderOpener openFolder_;
};

} // namespace ryn
