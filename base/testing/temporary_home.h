#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace ryn::test {

// The XDG folders of a test program (configuration, data, state with the program log, cache),
// below one temporary folder. start() comes before the first use of any of them.
class TemporaryHome {
public:
    bool start()
    {
        if (!root_.isValid())
            return false;
        for (const char* name : {"config", "data", "state", "cache"})
            qputenv(QByteArray("XDG_") + QByteArray(name).toUpper() + "_HOME", QFile::encodeName(path(name)));
        return true;
    }
    QString path(const char* folder) const { return root_.filePath(QString::fromLatin1(folder)); }

private:
    QTemporaryDir root_;
};

} // namespace ryn::test
