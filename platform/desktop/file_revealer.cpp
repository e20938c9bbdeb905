/*
 * Asks a file manager over D-Bus to show a file, and opens the file's folder when that fails.
 * reveal() sends ShowItems asynchronously. A watcher that deletes itself waits for the reply and
 * hands the folder to the opener only on an error reply.
 */
#include "platform/desktop/file_revealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QUrl>

namespace ryn {

namespace {

Q_LOGGING_CATEGORY(revealLog, "ryn.desktop.reveal")

} // namespace

void FileRevealer::openWithXdgOpen(const QString& folder)
{
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {folder}))
        qCWarning(revealLog) << "xdg-open could not be started for" << folder;
}

FileRevealer::FileRevealer(QDBusConnection bus, FolderOpener openFolder)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder))
{
}

void FileRevealer::reveal(const QString& path) const
{
    // The fallback gets the folder that holds the path, so /var/log/ryn/stream.log opens
    // /var/log/ryn.
    const QString folder = QFileInfo(path).absolutePath();
    if (!bus_.isConnected()) {
        openFolder_(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // The URI is fully encoded, so a space becomes %20. The second argument of ShowItems is the
    // startup id, left empty.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, open = openFolder_] {
                         if (watcher->isError()) {
                             qCInfo(revealLog) << "no file manager showed the file:" << watcher->error().message();
                             open(folder);
                         }
                         // deleteLater, because the watcher is still inside its own finished
                         // signal.
                         watcher->deleteLater();
                     });
}

} // namespace ryn
