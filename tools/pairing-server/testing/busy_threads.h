#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QString>

#include <algorithm>
#include <utility>

namespace ryn::test {

// How busy this process's threads of one name were between two looks: the time each ran or stood
// ready for a CPU (the kernel's schedstat), against the time that went by. A thread busy all the
// while had more to do than the machine let it do; one that slept had done all it was given.
class BusyThreads {
public:
    // The threads whose names begin with `prefix`.
    explicit BusyThreads(QString prefix) : prefix_(std::move(prefix))
    {
        clock_.start();
        busy_ = look();
    }

    // The largest part of the time since the last look that one of the threads was busy: 0 to 1.
    double busiest()
    {
        const qint64 elapsed = clock_.nsecsElapsed();
        const QHash<QString, qint64> now = look();
        double most = 0;
        for (auto thread = now.cbegin(); thread != now.cend(); ++thread) {
            const qint64 busy = thread.value() - busy_.value(thread.key(), thread.value());
            most = std::max(most, double(busy) / double(std::max<qint64>(1, elapsed - lookedAt_)));
        }
        busy_ = now;
        lookedAt_ = elapsed;
        return most;
    }

private:
    // Each thread's nanoseconds run and waited for a CPU so far.
    QHash<QString, qint64> look() const
    {
        QHash<QString, qint64> busy;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile name(tasks.filePath(task + QStringLiteral("/comm")));
            QFile times(tasks.filePath(task + QStringLiteral("/schedstat")));
            if (!name.open(QIODevice::ReadOnly) || !name.readAll().startsWith(prefix_.toUtf8())
                || !times.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> fields = times.readAll().split(' ');
            if (fields.size() >= 2)
                busy.insert(task, fields[0].toLongLong() + fields[1].toLongLong());
        }
        return busy;
    }

    const QString prefix_;
    QElapsedTimer clock_;
    qint64 lookedAt_ = 0;
    QHash<QString, qint64> busy_;
};

} // namespace ryn::test
