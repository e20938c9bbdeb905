#pragma once

#include "base/testing/files.h"
#include "base/testing/program_home.h"
#include "platform/process/tied_process.h"
#include "platform/x11/xvfb_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>

// The test that includes this names the program it runs in RYN_PROGRAM.
#ifndef RYN_PROGRAM
#error "RYN_PROGRAM must name the ryn program"
#endif

namespace ryn::test {

constexpr int startWaitMs = 30000;
// Under the sanitizers ryn spends about a second of processor time ending; on a machine that runs
// four times as many programs as it has cores that came near 15 s.
constexpr int stopWaitMs = 30000;

// One run of the `ryn` program with a home of its own (its XDG folders inside it), its output read
// line by line. A `launcher` runs it (`ip netns exec` and what follows); the program is started
// itself without one.
class RynProcess {
public:
    explicit RynProcess(QString home, QProcessEnvironment extra = {}, QStringList launcher = {})
        : home_(std::move(home)), launcher_(std::move(launcher))
    {
        QProcessEnvironment environment = testing::withOwnHome(QProcessEnvironment::systemEnvironment(), home_);
        environment.remove(QStringLiteral("RYN_PASSCODE"));
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        process_.setProcessEnvironment(environment);
    }
    ~RynProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(stopWaitMs);
        }
    }

    RynProcess(const RynProcess&) = delete;
    RynProcess& operator=(const RynProcess&) = delete;

    void start(const QStringList& arguments)
    {
        if (launcher_.isEmpty())
            process_.start(QStringLiteral(RYN_PROGRAM), arguments);
        else
            process_.start(launcher_.first(), launcher_.mid(1) + QStringList{QStringLiteral(RYN_PROGRAM)} + arguments);
    }

    // Runs to its end; false when it did not end in time.
    bool run(const QStringList& arguments)
    {
        start(arguments);
        return process_.waitForFinished(startWaitMs);
    }

    // The first output line that matches, waiting for it; empty when none came in time.
    QRegularExpressionMatch waitForLine(const QRegularExpression& pattern, int timeoutMs = startWaitMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (true) {
            for (const QString& line : lines_) {
                const QRegularExpressionMatch match = pattern.match(line);
                if (match.hasMatch())
                    return match;
            }
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return {};
            process_.waitForReadyRead(100);
            while (process_.canReadLine())
                lines_ << QString::fromUtf8(process_.readLine()).trimmed();
        }
    }

    bool terminate()
    {
        ::kill(pid_t(process_.processId()), SIGTERM);
        return process_.waitForFinished(stopWaitMs) && process_.exitStatus() == QProcess::NormalExit;
    }

    const QString& home() const { return home_; }
    QString log() const
    {
        return QString::fromUtf8(ryn::testing::fileContents(home_ + QStringLiteral("/state/Ryn/stream.log")));
    }
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }
    int exitCode() const { return process_.exitCode(); }
    const QStringList& lines() const { return lines_; }
    QProcess& process() { return process_; }

private:
    const QString home_;
    const QStringList launcher_;
    TiedProcess process_;
    QStringList lines_;
};

// Gives the program whose home is `home` the passcode `code`, kept where a host keeps its own,
// before it first starts; false when it could not be written.
inline bool presetPasscode(const QString& home, const QString& code)
{
    const QString folder = home + QStringLiteral("/data/Kelvo");
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    QFile secret(folder + QStringLiteral("/ryndo.device.passcode.secret"));
    return secret.open(QIODevice::WriteOnly) && secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
           && secret.write(code.toUtf8()) == code.toUtf8().size();
}

// The machine ID the pairing server gave the program whose home is `home`; empty before it has one.
inline QString machineIDAt(const QString& home)
{
    return QString::fromUtf8(ryn::testing::fileContents(home + QStringLiteral("/data/Kelvo/ryndo.device.id.secret")));
}

inline QProcessEnvironment with(const QString& name, const QString& value)
{
    QProcessEnvironment environment;
    environment.insert(name, value);
    return environment;
}

// Windows on a private X server. These runs check what the program does, not how it draws: the
// scene graph's software renderer and no GLX keep the GL driver out of them, whose first frames on a
// loaded machine hold the program's main thread for seconds, and which Qt Quick would still load to
// learn what it can do and unload at exit, leaving blocks the leak check can neither name nor
// suppress (the desktop shell's and the panel's own tests draw with OpenGL).
inline QProcessEnvironment onTheDesktop()
{
    QProcessEnvironment environment = with(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    return environment;
}

// That desktop on an X display, the program's pairing server at `pairingHost`, in `language`.
inline QProcessEnvironment onTheDesktop(const XvfbSession& display, const QString& pairingHost,
                                        const QString& language = QStringLiteral("en_US"))
{
    QProcessEnvironment environment = onTheDesktop();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.displayName()));
    environment.insert(QStringLiteral("RYN_BUNDLE_RynPairingHost"), pairingHost);
    environment.insert(QStringLiteral("LANGUAGE"), language);
    return environment;
}

} // namespace ryn::test
