/*
 * Keeps the user's login start-up as a freedesktop.org autostart file named ryn.desktop under the
 * config location. enable builds the entry text from the program path and writes it through
 * QSaveFile, so a failed write leaves the old file in place. It adds an Icon line only when
 * writeIcon could save a 256-pixel PNG into the user's hicolor icon theme. isEnabled parses the
 * file back and checks the hidden flag, and disable deletes it.
 */
#include "app/autostart_entry.h"

#include "app/status_icon.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/exec_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace ryn {

namespace {

const QString entryName = QStringLiteral("ryn.desktop");

// The application's icon where the entry points at it; nothing when it cannot be written, and
// the entry goes without.
std::optional<QString> writeIcon()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/icons/hicolor/256x256/apps");
    const QString file = folder + QStringLiteral("/ryn.png");
    if (!QDir().mkpath(folder))
        return std::nullopt;
    QSaveFile icon(file);
    // Any failure, whether opening, encoding or committing, yields nullopt and leaves any earlier
    // icon untouched.
    if (!icon.open(QIODevice::WriteOnly) || !StatusIcon::image(256, std::nullopt).save(&icon, "PNG") || !icon.commit())
        return std::nullopt;
    return file;
}

} // namespace

// An empty argument falls back to the path of the running executable.
AutostartEntry::AutostartEntry(QString program)
    : program_(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program))
{
}

QString AutostartEntry::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + entryName;
}

bool AutostartEntry::isEnabled() const
{
    // A missing file, or a directory at that path, reads as disabled without any parsing.
    if (!QFileInfo(path()).isFile())
        return false;
    const std::optional<DesktopEntry> entry = DesktopEntry::load(path(), entryName);
    return entry && !entry->hidden;
}

std::optional<QString> AutostartEntry::enable()
{
    const QString folder = QFileInfo(path()).path();
    if (!QDir().mkpath(folder))
        return QStringLiteral("không tạo được thư mục ") + folder;
    QByteArray contents = "[Desktop Entry]\nType=Application\nName=Ryn\nExec="
        + DesktopEntry::escaped(ExecCommand::line({program_})).toUtf8() + "\n";
    // When the icon cannot be written, the entry is still written, just without an Icon line.
    if (const std::optional<QString> icon = writeIcon())
        contents += "Icon=" + DesktopEntry::escaped(*icon).toUtf8() + "\n";
    contents += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    QSaveFile file(path());
    // A short write counts as failure; without commit, QSaveFile discards its temporary file and
    // the previous entry stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> AutostartEntry::disable()
{
    QFile file(path());
    // QFileInfo::exists follows links, so a dangling symlink reads as absent; it is still removed.
    // Nothing there at all counts as success.
    if (!QFileInfo(path()).exists() && !QFileInfo(path()).isSymLink())
        return std::nullopt;
    if (!file.remove())
        return file.errorString();
    return std::nullopt;
}

} // namespace ryn
