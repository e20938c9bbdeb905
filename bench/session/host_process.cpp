/*
 * Runs the host half as a child process and reads back what it reports. `start` sets up its home
 * and display, launches it with fixed stamp-file options plus the extra arguments, and reads its
 * standard output until a serving line gives the port, ID and passcode. While it runs or after it
 * stops, the stamp files and log in its home are parsed on demand. The process can be ended with
 * `kill` (immediate) or `stop` (signals, then a bounded wait). Because `port()` keeps the port
 * from the first serving line, a later `start` reuses it.
 */
#include "bench/session/host_process.h"

#include "base/testing/files.h"
#include "base/testing/program_home.h"
#include "bench/process_usage.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>

namespace ryn::bench {

namespace {

// Under the sanitizers, beside four programs a core, the host took past 30 s to register.
constexpr int startWaitMs = 60000;
// Bounds how long `kill` waits for the killed process to be reaped.
constexpr int stopWaitMs = 10000;
// A host that stops in order may take a while, with a sanitizer's leak check at its exit.
constexpr int exitWaitMs = 60000;

// The lines of a file of stamps the host writes, each split into its `count` fields. A line still
// being written when the file was read has no end yet, and is left out.
QList<QList<QByteArray>> stampLines(const QString& path, qsizetype count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> ended = file.readAll().split('\n');
    // Splitting "a\nb\n" yields "a", "b" and an empty last item; splitting "a\nb" leaves the
    // unfinished "b" last. Dropping the last item drops either of them.
    ended.removeLast();
    QList<QList<QByteArray>> lines;
    for (const QByteArray& line : std::as_const(ended)) {
        QList<QByteArray> fields = line.split(' ');
        // A line with a different number of fields is skipped, not reported.
        if (fields.size() == count)
            lines.append(std::move(fields));
    }
    return lines;
}

} // namespace

HostProcess::HostProcess(Setup setup) : setup_(std::move(setup))
{
    // Its standard output tells where it serves; what it complains about shows in ours.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

HostProcess::~HostProcess() { kill(); }

bool HostProcess::start()
{
    QProcessEnvironment environment = testing::withOwnHome(QProcessEnvironment::systemEnvironment(), setup_.folder);
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(setup_.display));
    // The download folder is written into the host's own config before launch so it takes effect
    // from the start; if that fails, nothing is started.
    if (!testing::writeDownloadFolder(downloadFolder(), setup_.folder + QStringLiteral("/config")))
        return false;
    process_.setProcessEnvironment(environment);
    process_.start(setup_.program, QStringList{QStringLiteral("--host-only"), QStringLiteral("--port"),
                                               QString::number(setup_.port), QStringLiteral("--display"),
                                               QString::fromLocal8Bit(setup_.display), QStringLiteral("--sent-stamps"),
                                               sentStampsFile(), QStringLiteral("--captured-stamps"),
                                               capturedStampsFile()}
                                       + setup_.arguments);
    // A host that started but never printed its serving line is killed, so a failed `start` leaves
    // nothing running.
    if (!process_.waitForStarted(startWaitMs) || !readServingLine()) {
        kill();
        return false;
    }
    return true;
}

bool HostProcess::readServingLine()
{
    // The ID may be empty (`\d*`), as for a host with no pairing server; the port and passcode
    // must be digits.
    static const QRegularExpression serving(QStringLiteral("^serving port=(\\d+) id=(\\d*) passcode=(\\d+)$"));
    const QDeadlineTimer deadline(startWaitMs);
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        if (!process_.canReadLine()) {
            // Polls in 100 ms steps so the deadline and the process's exit are both noticed while
            // it is silent.
            process_.waitForReadyRead(100);
            continue;
        }
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        const QRegularExpressionMatch match = serving.match(line);
        if (!match.hasMatch())
            continue;
        // When the setup asked for port 0, this records the port the host actually took, so a
        // restart asks for the same one.
        setup_.port = quint16(match.captured(1).toUInt());
        machineID_ = match.captured(2);
        passcode_ = match.captured(3);
        return true;
    }
    return false;
}

QString HostProcess::sentStampsFile() const { return setup_.folder + QStringLiteral("/sent-frames"); }

QString HostProcess::capturedStampsFile() const { return setup_.folder + QStringLiteral("/captured-pictures"); }

std::vector<SentFrame> HostProcess::sentFrames() const
{
    std::vector<SentFrame> frames;
    for (const QList<QByteArray>& fields : stampLines(sentStampsFile(), 3))
        frames.push_back({fields[0].toLongLong(), fields[1].toDouble(), fields[2].toDouble()});
    return frames;
}

std::vector<CapturedPicture> HostProcess::capturedPictures() const
{
    std::vector<CapturedPicture> pictures;
    for (const QList<QByteArray>& fields : stampLines(capturedStampsFile(), 2))
        pictures.push_back({fields[0].toLongLong(), fields[1].toDouble()});
    return pictures;
}

QStringList HostProcess::logSince(const QDateTime& from) const
{
    QFile file(setup_.folder + QStringLiteral("/state/Ryn/stream.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "[yyyy-MM-dd hh:mm:ss +0000] text"
    static const QRegularExpression stamped(QStringLiteral("^\\[(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) \\+0000\\] "));
    // Truncates `from` to its whole second. For example, 12:00:07.450 becomes 12:00:07.000, so
    // lines stamped 12:00:07 are included.
    const QDateTime second = from.toUTC().addMSecs(-from.time().msec());
    QStringList lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QRegularExpressionMatch match = stamped.match(line);
        if (!match.hasMatch())
            continue;
        QDateTime at = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // Log stamps are UTC; without this they would be read as local time and compared wrongly.
        at.setTimeSpec(Qt::UTC);
        // Lines without a stamp, such as continuations, are skipped even when they fall in range.
        if (at >= second)
            lines.append(line.mid(match.capturedLength()));
    }
    return lines;
}

QString HostProcess::downloadFolder() const { return setup_.folder + QStringLiteral("/downloads"); }

void HostProcess::kill()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // SIGKILL cannot be caught, so the wait only has to cover reaping.
    process_.kill();
    process_.waitForFinished(stopWaitMs);
}

std::optional<int> HostProcess::stop(const QList<int>& signalNumbers, int apartMs)
{
    for (const int signalNumber : signalNumbers) {
        // A process that is gone has no id: 0 would signal our whole process group.
        if (process_.state() != QProcess::Running)
            break;
        ::kill(pid_t(process_.processId()), signalNumber);
        // Gives the host `apartMs` to exit before the next, usually stronger, signal is sent.
        process_.waitForFinished(apartMs);
    }
    if (process_.state() != QProcess::NotRunning)
        process_.waitForFinished(exitWaitMs);
    // A host that is still running, or that ended by crash or an uncaught signal, reports no exit
    // code.
    if (process_.state() != QProcess::NotRunning || process_.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_.exitCode();
}

double HostProcess::cpuSeconds() const
{
    // A host that is not running reports 0 instead of figures from a stale process id.
    return process_.state() == QProcess::Running ? ProcessUsage::cpuSeconds(process_.processId()) : 0;
}

double HostProcess::peakResidentMegabytes() const
{
    return process_.state() == QProcess::Running ? ProcessUsage::peakResidentMegabytes(process_.processId()) : 0;
}

} // namespace ryn::bench
