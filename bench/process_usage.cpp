#include "bench/process_usage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

namespace ryn::bench {

namespace {

QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A "Name:   123 kB" line of /proc/PID/status, in MiB.
double statusMegabytes(qint64 pid, QByteArrayView field)
{
    for (const QByteArray& line : procFile(pid, "status").split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// Processor time, user and system, of a /proc stat line (a process's or a thread's).
double statSeconds(const QByteArray& text)
{
    // The command name may hold spaces and parentheses: the fields are counted after its last ')'.
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return 0;
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    // utime and stime are the 14th and 15th fields of the whole line.
    if (fields.size() < 13)
        return 0;
    const double ticks = double(fields.at(11).toLongLong() + fields.at(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

} // namespace

double ProcessUsage::cpuSeconds(qint64 pid)
{
    return statSeconds(procFile(pid, "stat"));
}

QList<ProcessUsage::Thread> ProcessUsage::threads(qint64 pid)
{
    QList<Thread> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray name = procFile(pid, qPrintable(QStringLiteral("task/%1/comm").arg(task))).trimmed();
        const QByteArray stat = procFile(pid, qPrintable(QStringLiteral("task/%1/stat").arg(task)));
        if (!stat.isEmpty())
            threads << Thread{task.toLongLong(), QString::fromUtf8(name), statSeconds(stat)};
    }
    return threads;
}

double ProcessUsage::residentMegabytes(qint64 pid) { return statusMegabytes(pid, "VmRSS:"); }

double ProcessUsage::peakResidentMegabytes(qint64 pid) { return statusMegabytes(pid, "VmHWM:"); }

} // namespace ryn::bench
