#pragma once

#include "base/stream_log.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <atomic>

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

    // A point in the log that a test reads what came after from. The log is cut to its newest part
    // once it outgrows its limit, which a long test program's log does: a point kept as an offset
    // may then lie past its end, so the point is a line of its own.
    struct Mark {
        QString line;
    };
    static Mark mark()
    {
        static std::atomic<int> marks = 0;
        Mark mark{QStringLiteral("-- test mark %1 --").arg(++marks)};
        streamLog(mark.line);
        return mark;
    }
    // What was logged after `mark`; everything the log holds once the mark itself was cut away.
    static QString since(const Mark& mark)
    {
        const QString text = contents();
        const qsizetype at = text.lastIndexOf(mark.line);
        return at < 0 ? text : text.mid(at + mark.line.size());
    }

private:
    QTemporaryDir folder_;
};

} // namespace ryn::test
