#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QTemporaryDir>

namespace ryn {

// Temporary XDG data folders for one test program: $XDG_DATA_HOME points at `home()` and
// $XDG_DATA_DIRS at `system()`, so that only the test's own desktop entries and icons are seen,
// and $XDG_STATE_HOME at `state()` for the program log.
class XdgTestFolders {
public:
    XdgTestFolders();

    bool isValid() const { return root_.isValid(); }
    QString home() const { return root_.path() + QStringLiteral("/home"); }
    QString system() const { return root_.path() + QStringLiteral("/system"); }
    QString state() const { return root_.path() + QStringLiteral("/state"); }

    // Writes a file, making its folder; false when that fails.
    static bool write(const QString& path, const QByteArray& contents);
    // The bytes of a square PNG icon of one colour.
    static QByteArray pngIcon(QColor colour, int side);

private:
    QTemporaryDir root_;
};

} // namespace ryn
