#include "platform/desktop/xdg_test_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ryn {

XdgTestFolders::XdgTestFolders()
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(system()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(state()));
}

bool XdgTestFolders::write(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(contents) == contents.size();
}

} // namespace ryn
