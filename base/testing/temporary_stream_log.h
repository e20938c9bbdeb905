#pragma once

#include "base/stream_log.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace ryn::test {

// The program log of a test program, in a temporary folder. start() must come before the first
// line is logged: the log's place is fixed on first use.
class TemporaryStreamLog {
public:
    bool start()
    {
        if (!folder_.isValid())
            return false;
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder_.path()));
        return true;
    }

    static QString contents()
    {
        QFile file(streamLogFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir folder_;
};

} // namespace ryn::test
