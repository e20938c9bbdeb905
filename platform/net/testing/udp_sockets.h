#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>

namespace ryn::test {

// One UDP socket of a process, as the kernel lists it.
struct UdpSocketSeen {
    quint16 port = 0;
    // Bytes of datagrams that wait to be read (what the kernel charges for them, not their payload).
    qint64 waiting = 0;
    // Datagrams that arrived to a full queue and were thrown away.
    qint64 dropped = 0;
};

// The UDP sockets process `pid` holds: its open descriptors matched by inode with the lists of its
// network namespace (/proc/PID/net/udp and udp6). Empty when the process is gone.
inline QList<UdpSocketSeen> udpSocketsOf(qint64 pid)
{
    const QString process = QStringLiteral("/proc/%1").arg(pid);
    QSet<QString> inodes;
    const QRegularExpression socketLink(QStringLiteral("^socket:\\[(\\d+)\\]$"));
    const QDir descriptors(process + QStringLiteral("/fd"));
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System)) {
        const QRegularExpressionMatch match = socketLink.match(QFile::symLinkTarget(descriptors.filePath(name)).section(u'/', -1));
        if (match.hasMatch())
            inodes.insert(match.captured(1));
    }
    QList<UdpSocketSeen> sockets;
    for (const char* table : {"udp", "udp6"}) {
        QFile file(process + QStringLiteral("/net/") + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        while (!file.atEnd()) {
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ref pointer drops
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(u' ');
            if (fields.size() < 13 || !inodes.contains(fields[9]))
                continue;
            sockets.append({quint16(fields[1].section(u':', -1).toUInt(nullptr, 16)),
                            fields[4].section(u':', -1).toLongLong(nullptr, 16), fields[12].toLongLong()});
        }
    }
    return sockets;
}

} // namespace ryn::test
