/*
 * Runs the pairing server as a child process with a home folder of its own. It starts the server
 * and polls until the port accepts a TCP connection, stops it with SIGTERM and kills it if it
 * outlasts a bound, and reads its CPU time and resident memory through ProcessUsage while it runs.
 */
#include "bench/pairing/server_process.h"

#include "base/testing/program_home.h"
#include "bench/process_usage.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

namespace ryn::bench {

namespace {

constexpr int startWaitMs = 30000;
// The server closes every connection in order as it stops; at ten thousand that may take a while.
constexpr int stopWaitMs = 120000;
constexpr int killWaitMs = 10000;

} // namespace

ServerProcess::ServerProcess(Setup setup) : setup_(std::move(setup))
{
    // What it says it is doing is not ours to read; what it complains about shows in our output.
    process_.setStandardOutputFile(QProcess::nullDevice());
    // The server's stderr is passed straight through to this process's stderr.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setProcessEnvironment(testing::withOwnHome(QProcessEnvironment::systemEnvironment(), setup_.folder));
}

ServerProcess::~ServerProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(killWaitMs);
}

bool ServerProcess::start()
{
    process_.start(setup_.program, {QStringLiteral("--listen"), host(), QStringLiteral("--probe-port"), QStringLiteral("0"),
                                    QStringLiteral("--data"), setup_.folder + QStringLiteral("/bindings")});
    // This only says that the process launched; whether it listens is checked by probing the port
    // below.
    if (!process_.waitForStarted(startWaitMs))
        return false;
    const QDeadlineTimer deadline(startWaitMs);
    // Gives up early if the process exits; each probe waits up to one second, with 50 ms between
    // probes.
    while (process_.state() == QProcess::Running && !deadline.hasExpired()) {
        if (takesConnections())
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool ServerProcess::takesConnections() const
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, setup_.port);
    return probe.waitForConnected(1000);
}

std::optional<double> ServerProcess::stop()
{
    if (process_.state() != QProcess::Running)
        return std::nullopt;
    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(process_.processId()), SIGTERM);
    // Seconds from SIGTERM to exit; for example, 3200 ms elapsed gives 3.2.
    if (process_.waitForFinished(stopWaitMs))
        return double(stopping.elapsed()) / 1000;
    // After 120 s without exiting, the process is killed and waited on for up to 10 s more.
    process_.kill();
    process_.waitForFinished(killWaitMs);
    return std::nullopt;
}

QString ServerProcess::host() const { return QStringLiteral("127.0.0.1:%1").arg(setup_.port); }

double ServerProcess::cpuSeconds() const
{
    // Zero when the process is not running, so a stopped server reads as no usage.
    return process_.state() == QProcess::Running ? ProcessUsage::cpuSeconds(process_.processId()) : 0;
}

double ServerProcess::residentMegabytes() const
{
    return process_.state() == QProcess::Running ? ProcessUsage::residentMegabytes(process_.processId()) : 0;
}

} // namespace ryn::bench
