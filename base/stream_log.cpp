/*
 * Appends time-stamped lines to one log file shared by every thread, and keeps that file from
 * growing without end. streamLog formats the line and takes the path, then, under one process-wide
 * lock, checks the file's size and either rotates it into numbered copies (when setStreamLogFile
 * gave a rotation) or cuts it to its newest part, and appends. The chosen path and rotation are
 * kept under that same lock, so a change applies from the next line.
 */
#include "base/stream_log.h"

#include "base/file_descriptor.h"
#include "base/folders.h"
#include "base/posix_io.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ryn {

namespace {

QMutex& logLock()
{
    static QMutex mutex;
    return mutex;
}

// Set by setStreamLogFile; guarded by logLock().
QString& chosenLogFile()
{
    static QString file;
    return file;
}

std::optional<StreamLogRotation>& chosenRotation()
{
    static std::optional<StreamLogRotation> rotation;
    return rotation;
}

// Reads the last `count` bytes with pread from offset fileSize - count, retrying on EINTR; for a
// 524289-byte file keeping 262144, reading starts at byte 262145. An error or an early end of file
// gives an empty result, which the caller takes as nothing to cut.
QByteArray readTail(int fd, qint64 fileSize, qint64 count)
{
    QByteArray tail(count, Qt::Uninitialized);
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, tail.data() + done, size_t(count - done), off_t(fileSize - count + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        done += n;
    }
    return tail;
}

// Replaces the file by its newest part. The new file is private from the moment it exists
// and takes the old one's place in one rename, so a reader never sees a half-written log.
void cutToNewestPart(const QByteArray& path)
{
    FileDescriptor in(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen())
        return;
    struct stat st {};
    QByteArray tail;
    if (::fstat(in.get(), &st) == 0 && st.st_size > StreamLogLimits::maxSize)
        tail = readTail(in.get(), st.st_size, StreamLogLimits::keptSize);
    in.close();
    if (tail.isEmpty())
        return;

    // A leftover from an earlier failed cut is unlinked first, since O_EXCL would refuse it; after
    // a failed write or rename the temporary goes and the log stays as it was.
    const QByteArray temporary = path + ".cut";
    ::unlink(temporary.constData());
    FileDescriptor out(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.isOpen())
        return;
    const bool written = writeAll(out.get(), tail);
    out.close();
    if (!written || ::rename(temporary.constData(), path.constData()) != 0)
        ::unlink(temporary.constData());
}

// Sets the file aside as path.1, after moving each older one a place further; the oldest goes.
void rotate(const QByteArray& path, int oldFiles)
{
    // With oldFiles 2: path.1 becomes path.2, replacing the old one, then path becomes path.1;
    // counting down keeps each rename from overwriting a file not yet moved.
    const auto numbered = [&path](int number) { return path + '.' + QByteArray::number(number); };
    for (int number = oldFiles - 1; number >= 1; --number)
        ::rename(numbered(number).constData(), numbered(number + 1).constData());
    ::rename(path.constData(), numbered(1).constData());
}

QByteArray formatLine(const QString& text)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return QByteArray("[") + stamp.toUtf8() + " +0000] " + text.toUtf8() + '\n';
}

} // namespace

QString quotedForLog(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

QString streamLogFile()
{
    {
        QMutexLocker lock(&logLock());
        if (!chosenLogFile().isEmpty())
            return chosenLogFile();
    }
    // Never torn down: a thread the process leaves running at its exit still logs while the
    // static objects go.
    static const QString* const file = new QString(Folders::logs() + QStringLiteral("/stream.log"));
    return *file;
}

void setStreamLogFile(const QString& file, std::optional<StreamLogRotation> rotation)
{
    QMutexLocker lock(&logLock());
    chosenLogFile() = file;
    chosenRotation() = file.isEmpty() ? std::nullopt : rotation;
}

void streamLog(const QString& text)
{
    // The path is taken before the lock: streamLogFile locks the same QMutex, which is not
    // recursive, so calling it while holding the lock would block this thread.
    const QByteArray line = formatLine(text);
    const QByteArray path = QFile::encodeName(streamLogFile());

    QMutexLocker lock(&logLock());
    const std::optional<StreamLogRotation> rotation = chosenRotation();
    struct stat st {};
    // The size check, the rotation or cut and the append all run under the lock, so two threads
    // never mix within a line or append while the file is replaced.
    if (rotation && ::stat(path.constData(), &st) == 0 && st.st_size > rotation->fileSize)
        rotate(path, rotation->oldFiles);
    else if (!rotation && ::stat(path.constData(), &st) == 0 && st.st_size > StreamLogLimits::maxSize)
        cutToNewestPart(path);

    // Opened anew for each line, so a line after a rotation or cut goes to the new file; 0600
    // applies only when the file is created here.
    const FileDescriptor file(::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (file.isOpen())
        writeAll(file.get(), line);
}

} // namespace ryn
