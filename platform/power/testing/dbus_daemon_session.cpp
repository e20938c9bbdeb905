/*
 * Starts a private dbus-daemon for tests and stops it again. start() writes a session-bus
 * configuration into the object's temporary folder, launches the daemon in the foreground with
 * that file, and reads the bus address it prints as its first line of standard output; address()
 * and failure() then report the outcome. The destructor ends a daemon that is still running, first
 * politely and then by force.
 */
#include "platform/power/testing/dbus_daemon_session.h"

#include <QDeadlineTimer>
#include <QFile>

namespace ryn::test {

namespace {

// The cap in milliseconds on each bounded wait: the daemon starting, its first address line, and
// each of the two waits in the destructor.
constexpr int waitMs = 10000;

// Builds a session-bus configuration that listens on a socket made inside `folder`, accepts
// EXTERNAL authentication, and lets any client send anywhere, eavesdrop and own any name. The path
// is added as local 8-bit bytes from QFile::encodeName.
QByteArray configuration(const QString& folder)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
           + QFile::encodeName(folder)
           + "</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
             "  <policy context=\"default\">\n"
             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "</busconfig>\n";
}

} // namespace

DBusDaemonSession::~DBusDaemonSession()
{
    if (daemon_.state() == QProcess::NotRunning)
        return;
    // Terminate first, so the daemon gets a chance to exit cleanly. Kill only if it is still
    // running after waitMs.
    daemon_.terminate();
    if (!daemon_.waitForFinished(waitMs)) {
        daemon_.kill();
        daemon_.waitForFinished(waitMs);
    }
}

bool DBusDaemonSession::start()
{
    if (!folder_.isValid()) {
        failure_ = QStringLiteral("no temporary folder");
        return false;
    }
    QFile config(folder_.filePath(QStringLiteral("bus.conf")));
    // A failed open or a failed write both count as a failure, and start() stops before any
    // process is launched.
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(folder_.path())) < 0) {
        failure_ = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    config.close();
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // --print-address=1 makes the daemon write its address to descriptor 1, which is the pipe read
    // below. --nofork keeps the daemon as this very process, so the destructor's terminate reaches
    // it.
    daemon_.setArguments({QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
    // Standard error is discarded, so only the address line arrives on the stream that is read.
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    daemon_.start();
    if (!daemon_.waitForStarted(waitMs)) {
        failure_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
        return false;
    }
    // One deadline covers the whole loop, so all the reads together take at most waitMs. The loop
    // also stops as soon as the daemon has exited.
    const QDeadlineTimer deadline(waitMs);
    while (!daemon_.canReadLine() && !deadline.hasExpired() && daemon_.state() == QProcess::Running)
        daemon_.waitForReadyRead(int(deadline.remainingTime()));
    // trimmed() drops the line break. When no line arrived, readLine gives nothing, the address
    // stays empty, and start() reports failure.
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty())
        failure_ = QStringLiteral("dbus-daemon gave no address");
    return !address_.isEmpty();
}

} // namespace ryn::test
