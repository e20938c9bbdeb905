/*
 * Points the XDG data-home, data-dirs and state-home variables at folders under one temporary
 * directory, and writes the files a test puts there. The variables are set as soon as the object
 * is built, but the constructor does not create the folders; write makes each file's folder as it
 * needs it.
 */
#include "platform/desktop/xdg_test_folders.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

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

QByteArray XdgTestFolders::pngIcon(QColor colour, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace ryn
