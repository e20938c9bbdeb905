// The launch mode: how long a person waits, from starting `ryn --open <address>`, for the host's
// first picture in the remote-screen window. A new process (its start, the window, the dial and
// handshake, the host's first picture), and a later launch that hands the same address to the
// running program under another of its loopback addresses, which opens a second window (the
// host hands its session over to it). The host is the program too, in the client role on a
// private Xvfb: with no pairing server it has no machine ID, so its address alone reaches it. The
// viewing program runs on a second Xvfb; each has folders of its own.
// Medians of three launches each; the first launch of all makes the program's identity and is
// left out.
#include "base/testing/program_home.h"
#include "bench/bench_report.h"
#include "bench/session/session_mode.h"
#include "platform/process/tied_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace ryn::bench {

namespace {

constexpr int launches = 3;
constexpr int pictureWaitMs = 20000;
constexpr int stopWaitMs = 5000;
// The window's line at its first picture.
constexpr QByteArrayView firstPictureLine = "màn hình xa: hình đầu tiên lên cửa sổ";

QString programPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../ryn"); }

// The program's environment: its display and its own folders under `folder`.
QProcessEnvironment programEnvironment(const QString& folder, const QByteArray& display)
{
    QProcessEnvironment environment = testing::withOwnHome(QProcessEnvironment::systemEnvironment(), folder);
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(display));
    return environment;
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(stopWaitMs))
        process.kill();
    process.waitForFinished(stopWaitMs);
}

// The program as a host without a pairing server, on a port that was free a moment ago.
class ProgramHost {
public:
    ProgramHost(const QString& folder, const QByteArray& display)
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, 0))
            return;
        port_ = probe.serverPort();
        probe.close();
        process_.setProcessEnvironment(programEnvironment(folder, display));
        process_.start(programPath(), {QStringLiteral("--role"), QStringLiteral("client"), QStringLiteral("--headless"),
                                       QStringLiteral("--port"), QString::number(port_)});
    }
    ~ProgramHost() { stopProcess(process_); }

    // Waits (bounded) for the passcode the host prints; nothing when it gave none.
    std::optional<QString> passcode()
    {
        static const QRegularExpression line(QStringLiteral("^passcode: (\\d{6})$"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < pictureWaitMs && process_.state() != QProcess::NotRunning) {
            if (!process_.canReadLine()) {
                process_.waitForReadyRead(100);
                continue;
            }
            if (const auto match = line.match(QString::fromUtf8(process_.readLine()).trimmed()); match.hasMatch())
                return match.captured(1);
        }
        return std::nullopt;
    }
    quint16 port() const { return port_; }

private:
    TiedProcess process_;
    quint16 port_ = 0;
};

// The viewing program with its own display and folders, opening the host's address.
class Launcher {
public:
    Launcher(const QString& folder, const QByteArray& display, quint16 port, const QString& passcode)
        : folder_(folder), port_(port), environment_(programEnvironment(folder, display))
    {
        environment_.insert(QStringLiteral("RYN_PASSCODE"), passcode);
    }

    ~Launcher() { stop(); }

    // Launches the program to open the host at that loopback address; the time to a window's
    // next first picture, or nothing when none came in time. The first launch's process stays
    // until `stop`; a later one hands its arguments over and ends.
    std::optional<double> open(const QString& loopback)
    {
        const qsizetype before = pictures();
        QElapsedTimer clock;
        clock.start();
        auto process = std::make_unique<TiedProcess>();
        process->setProcessEnvironment(environment_);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(programPath(), {QStringLiteral("--open"), loopback + QStringLiteral(":%1").arg(port_)});
        if (!running_)
            running_ = std::move(process);
        else
            handedOver_.push_back(std::move(process));
        while (clock.elapsed() < pictureWaitMs) {
            if (pictures() > before)
                return double(clock.nsecsElapsed()) / 1e6;
            QThread::msleep(5);
        }
        return std::nullopt;
    }

    void stop()
    {
        for (auto& process : handedOver_)
            process->waitForFinished(stopWaitMs);
        handedOver_.clear();
        if (running_)
            stopProcess(*running_);
        running_.reset();
    }

private:
    qsizetype pictures() const
    {
        QFile log(folder_ + QStringLiteral("/state/Ryn/stream.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().count(firstPictureLine) : 0;
    }

    const QString folder_;
    const quint16 port_;
    QProcessEnvironment environment_;
    std::unique_ptr<QProcess> running_;
    std::vector<std::unique_ptr<QProcess>> handedOver_;
};

} // namespace

int runLaunch(SessionRig& rig)
{
    if (!QFile::exists(programPath())) {
        std::printf("launch: skipped: the program is not built beside this one (%s)\n", qPrintable(programPath()));
        return 0;
    }
    QTemporaryDir folder;
    XvfbSession viewerXvfb;
    if (!folder.isValid() || !rig.xvfb().start(rig.setup().screen) || !viewerXvfb.start(rig.setup().screen)) {
        std::fprintf(stderr, "launch: the X servers did not start\n");
        return 1;
    }
    ProgramHost host(folder.filePath(QStringLiteral("host")), rig.xvfb().displayName());
    const std::optional<QString> passcode = host.passcode();
    if (!passcode) {
        std::fprintf(stderr, "launch: the host did not start\n");
        return 1;
    }
    Launcher launcher(folder.filePath(QStringLiteral("viewer")), viewerXvfb.displayName(), host.port(), *passcode);
    std::vector<double> fresh, running;
    for (int i = 0; i <= launches; ++i) {
        const std::optional<double> started = launcher.open(QStringLiteral("127.0.0.1"));
        const std::optional<double> again = started ? launcher.open(QStringLiteral("127.0.0.2")) : std::nullopt;
        launcher.stop();
        if (!again) {
            std::fprintf(stderr, "launch %d: no picture came to the window\n", i + 1);
            return 1;
        }
        std::printf("launch %d: new process %.0f ms, running program %.0f ms%s\n", i + 1, *started, *again,
                    i == 0 ? " (the first, left out)" : "");
        std::fflush(stdout);
        if (i == 0)
            continue;
        fresh.push_back(*started);
        running.push_back(*again);
    }
    printResult("launch_first_picture_ms", percentile(fresh, 0.5), "ms");
    printResult("launch_running_first_picture_ms", percentile(running, 0.5), "ms");
    return 0;
}

} // namespace ryn::bench
