#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace ryn::bench {

// What a running process has used so far, as /proc tells it; 0 when it cannot be read (the
// process is gone).
struct ProcessUsage {
    // Processor time, user and system, in seconds.
    static double cpuSeconds(qint64 pid);
    // Memory held resident now, in megabytes (MiB).
    static double residentMegabytes(qint64 pid);
    // The most memory it has held resident, in megabytes (MiB).
    static double peakResidentMegabytes(qint64 pid);

    struct Thread {
        qint64 id = 0;
        QString name;
        double cpuSeconds = 0;
    };
    // Processor time of each of its threads so far.
    static QList<Thread> threads(qint64 pid);
};

} // namespace ryn::bench
