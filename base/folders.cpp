/*
 * Computes Ryn's file locations from XDG variables at each call and creates those that must exist.
 * The private ones get owner-only access: makePrivate builds the parent chain normally, then
 * creates the last folder itself with mode 0700.
 */
#include "base/folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace ryn {

namespace {

// The XDG rules: a variable that is unset, empty or not absolute falls back to the default
// below the home folder.
QString xdgHome(const char* variable, const char* fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
}

} // namespace

QString Folders::support()
{
    const QString path = xdgHome("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Kelvo");
    makePrivate(path);
    return path;
}

QString Folders::caches()
{
    const QString path = xdgHome("XDG_CACHE_HOME", ".cache") + QStringLiteral("/Ryn");
    make(path);
    return path;
}

QString Folders::logs()
{
    const QString path = stateHome() + QStringLiteral("/Ryn");
    makePrivate(path);
    return path;
}

QString Folders::stateHome()
{
    return xdgHome("XDG_STATE_HOME", ".local/state");
}

QString Folders::config()
{
    return xdgHome("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Ryn");
}

QString Folders::downloads()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // An empty standard location falls back to the home folder.
    return path.isEmpty() ? QDir::homePath() : path;
}

bool Folders::make(const QString& path)
{
    return QDir().mkpath(path);
}

bool Folders::makePrivate(const QString& path)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (!make(parent))
        return false;
    // Creating the folder with mode 0700 in one step leaves no moment where it exists with wider
    // access; the process umask can only remove bits from that mode.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return true;
    // When mkdir fails, for instance because the folder already exists, success only means a
    // folder is there; an existing folder keeps its mode.
    return QFileInfo(path).isDir();
}

} // namespace ryn
