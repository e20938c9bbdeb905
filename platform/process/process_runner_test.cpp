/*
 * Tests the real ProcessRunner against /bin/sh and printf. It covers output order, exit statuses,
 * UTF-8 handling, output caps, time limits, leftover background processes, concurrent runs and
 * shutdown. It also drives runAsRoot through FakeCommandRunner to check which command each root
 * route produces.
 */
#include "platform/process/process_runner.h"
#include "platform/process/run_as_root.h"
#include "platform/process/testing/fake_command_runner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace ryn;
using namespace std::chrono_literals;

namespace {

const QString shell = QStringLiteral("/bin/sh");

CommandResult runShell(ProcessRunner& runner, const QString& script,
                       std::chrono::milliseconds limit = CommandRunner::defaultLimit)
{
    return runner.runAndWait(shell, {QStringLiteral("-c"), script}, limit);
}

// A short grace period and drain time keep the tests that stop or drain a run to well under a
// second each.
ChildProcess::Limits quickLimits()
{
    ChildProcess::Limits limits;
    limits.grace = 300ms;
    limits.drain = 300ms;
    return limits;
}

} // namespace

class ProcessRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void outputAndStatus_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        // Standard output is placed first even though standard error was written first, so the
        // result reads "ab".
        QTest::newRow("standard output, then standard error") << "printf b >&2; printf a" << 0 << "ab";
        QTest::newRow("exit status") << "printf 'no such slot'; exit 3" << 3 << "no such slot";
        // A stream that is not valid UTF-8 adds nothing, while the other stream is still kept.
        QTest::newRow("invalid UTF-8 on standard output") << "printf '\\377'; printf ok >&2" << 0 << "ok";
        QTest::newRow("invalid UTF-8 on standard error") << "printf ok; printf 'a\\300' >&2" << 0 << "ok";
        QTest::newRow("UTF-8 kept") << "printf 'đặt lịch'" << 0 << QStringLiteral("đặt lịch");
        QTest::newRow("standard input is empty") << "cat; echo done" << 0 << "done\n";
        // The shell kills itself with signal 9, giving status 128 + 9 = 137 and no output.
        QTest::newRow("killed by a signal") << "kill -KILL $$" << 128 + 9 << "";
    }
    void outputAndStatus()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QString, output);
        ProcessRunner runner;
        QCOMPARE(runShell(runner, script), (CommandResult{status, output}));
    }

    void missingProgramFailsToStart()
    {
        ProcessRunner runner;
        const CommandResult result = runner.runAndWait(QStringLiteral("/nonexistent/ryn-tool"), {});
        QCOMPARE(result.status, -1);
        QVERIFY(result.output.contains(QStringLiteral("/nonexistent/ryn-tool")));
        // The output must be longer than the bare "program: " prefix, which shows that a system
        // error text follows it.
        QVERIFY(result.output.size() > QStringLiteral("/nonexistent/ryn-tool: ").size());
    }

    void argumentsArriveOneByOne()
    {
        ProcessRunner runner;
        // printf reuses its format once per argument, so each bracket pair in the output is
        // exactly one argument. The line break stays inside its pair, "-n" arrives as data, the
        // empty string gives "[]", and "*" is not expanded.
        const QStringList hostile{"x; id", "$(id)", "`id`", "'\"\\", "a\nb", "-n", "", "*"};
        const CommandResult result = runner.runAndWait(QStringLiteral("/usr/bin/printf"),
                                                       QStringList{QStringLiteral("[%s]")} + hostile);
        QCOMPARE(result.status, 0);
        QCOMPARE(result.output, QStringLiteral("[x; id][$(id)][`id`]['\"\\][a\nb][-n][][*]"));
    }

    void bothStreamsDrainedWhileWaiting()
    {
        // Far more than a pipe holds on each stream: a runner that waited for the exit before
        // reading would hang here.
        ProcessRunner runner;
        // Each stream gets 1 MiB. A pipe holds only a fraction of that, so the test depends on
        // both pipes being read while the shell runs.
        const CommandResult result = runShell(runner, "head -c 1048576 /dev/zero | tr '\\0' a; "
                                                      "head -c 1048576 /dev/zero | tr '\\0' b >&2");
        QCOMPARE(result.status, 0);
        QCOMPARE(result.output.size(), 2 * 1048576);
        QCOMPARE(result.output.count(QLatin1Char('a')), 1048576);
        QVERIFY(result.output.startsWith(QLatin1Char('a')) && result.output.endsWith(QLatin1Char('b')));
    }

    void hugeOrGarbageOutputNeverHangs_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<qsizetype>("size");
        // 100 MB is written, but each stream keeps only keptBytes, which defaults to 4 << 20 =
        // 4194304 characters of plain text.
        QTest::newRow("100 MB of text") << "head -c 104857600 /dev/zero | tr '\\0' x" << qsizetype(4) * 1048576;
        QTest::newRow("100 MB on standard error") << "head -c 104857600 /dev/zero | tr '\\0' x >&2"
                                                  << qsizetype(4) * 1048576;
        // The test expects these 3000000 random bytes to fail UTF-8 decoding, so nothing is kept.
        QTest::newRow("random bytes") << "head -c 3000000 /dev/urandom" << qsizetype(0);
    }
    void hugeOrGarbageOutputNeverHangs()
    {
        QFETCH(QString, script);
        QFETCH(qsizetype, size);
        ProcessRunner runner;
        const CommandResult result = runShell(runner, script);
        QCOMPARE(result.status, 0);
        QCOMPARE(result.output.size(), size);
    }

    void runPastItsLimitIsStopped_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("sleeping") << "printf started; sleep 30";
        // The first row ends through SIGTERM. The second ignores SIGTERM and needs SIGKILL after
        // the grace period. The third has a grandchild, which is reached through the process-group
        // signal.
        QTest::newRow("ignoring SIGTERM") << "trap '' TERM; printf started; sleep 30";
        QTest::newRow("waiting on its own child") << "printf started; sh -c 'sleep 30'";
    }
    void runPastItsLimitIsStopped()
    {
        QFETCH(QString, script);
        ProcessRunner runner(quickLimits());
        QElapsedTimer clock;
        clock.start();
        const CommandResult result = runShell(runner, script, 300ms);
        // With a 300 ms limit and 300 ms of grace, 15 s is a loose bound. A run left going would
        // take 30 s.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(result.status, -1);
        // The line break comes from the runner joining the output "started" to the stop reason.
        QVERIFY(result.output.startsWith(QStringLiteral("started\n")));
        QVERIFY(result.output.contains(QStringLiteral("was stopped")));
    }

    void aProcessLeftBehindDoesNotHoldTheResult()
    {
        ProcessRunner runner(quickLimits());
        QElapsedTimer clock;
        clock.start();
        // The sleeper keeps standard output open; the result comes once the drain time is over.
        const CommandResult result = runShell(runner, "sleep 8 & echo done");
        // The background sleeper holds standard output for 8 s. Finishing in under 6 s shows that
        // the result came after the 300 ms drain, not after the sleeper.
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(result, (CommandResult{0, QStringLiteral("done\n")}));
    }

    void runsAreIndependent()
    {
        ProcessRunner runner;
        QList<QFuture<CommandResult>> runs;
        // Twelve runs stay under the pool's limit of 16, so they overlap. Each future must still
        // return its own index.
        for (int i = 0; i < 12; ++i)
            runs << runner.run(shell, {QStringLiteral("-c"), QStringLiteral("sleep 0.3; printf %1").arg(i)});
        for (int i = 0; i < runs.size(); ++i)
            QCOMPARE(resultOf(runs[i]), (CommandResult{0, QString::number(i)}));
    }

    void closingRunnerStopsItsRuns()
    {
        QFuture<CommandResult> run;
        QElapsedTimer clock;
        clock.start();
        {
            // The runner is destroyed with the run still sleeping. Its destructor sets the abandon
            // flag and waits for the pool, so the run ends stopped, with status -1.
            ProcessRunner runner(quickLimits());
            run = runner.run(shell, {QStringLiteral("-c"), QStringLiteral("sleep 30")});
            QThread::msleep(200);
        }
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        // The future stays readable after the runner is gone.
        QCOMPARE(resultOf(run).status, -1);
    }

    void rootRoutes_data()
    {
        QTest::addColumn<int>("sudoProbe");
        QTest::addColumn<bool>("pkexecInstalled");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("status");
        const QStringList command{"/opt/tool", "a b", "-n"};
        // The rows say what the probe `sudo -n true` returns, whether a pkexec file exists, and
        // what command runAsRoot must issue after the probe. An empty list means that only the
        // probe ran and the result failed.
        QTest::newRow("sudo without a password")
            << 0 << true << (QStringList{"/usr/bin/sudo", "-n", "--"} + command) << 0;
        QTest::newRow("pkexec asks for a password") << 1 << true << (QStringList{"PKEXEC"} + command) << 0;
        QTest::newRow("neither") << 1 << false << QStringList() << -1;
    }
    void rootRoutes()
    {
        QFETCH(int, sudoProbe);
        QFETCH(bool, pkexecInstalled);
        QFETCH(QStringList, expected);
        QFETCH(int, status);
        QTemporaryDir folder;
        RootTools tools;
        tools.pkexec = folder.filePath(QStringLiteral("pkexec"));
        if (pkexecInstalled) {
            QFile file(tools.pkexec);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is made executable by its owner. In the row without pkexec, the path names
            // a file that was never created.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        // The row's leading "PKEXEC" is replaced by the real path in the temporary folder, which
        // the data rows cannot know.
        if (!expected.isEmpty() && expected.front() == QLatin1String("PKEXEC"))
            expected.front() = tools.pkexec;

        test::FakeCommandRunner runner;
        // Only the probe answers with the row's status. Any other command succeeds with "ran".
        runner.setResponder([&](const QStringList& command) {
            if (command == QStringList{"/usr/bin/sudo", "-n", "true"})
                return CommandResult{sudoProbe, {}};
            return CommandResult{0, QStringLiteral("ran")};
        });
        const CommandResult result = runAsRoot(runner, {"/opt/tool", "a b", "-n"}, 300s, tools);
        QCOMPARE(result.status, status);
        QVERIFY(!result.output.isEmpty());
        QList<QStringList> commands{{"/usr/bin/sudo", "-n", "true"}};
        if (!expected.isEmpty())
            commands << expected;
        QCOMPARE(runner.commands(), commands);
        // The run limit given to runAsRoot, 300 s, must reach the command it issues.
        if (!expected.isEmpty())
            QCOMPARE(runner.runs().back().limit, std::chrono::milliseconds(300s));
    }

    void hostileArgumentsReachTheProgramAsRoot()
    {
        // This runs only as root with sudo installed, where the route taken is sudo without a
        // password.
        if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/sudo")))
            QSKIP("needs root and sudo: sudo without a password is the route taken as root");
        ProcessRunner runner;
        // Beyond shell syntax, the list includes "--" and "&&", so the test shows they reach
        // printf as data and are not read by sudo or a shell.
        const QStringList hostile{"x; id", "$(id)", "'\"\\", "a\nb", "-n", "--", "&&", ""};
        const CommandResult result =
            runAsRoot(runner, QStringList{QStringLiteral("/usr/bin/printf"), QStringLiteral("[%s]")} + hostile);
        QCOMPARE(result.status, 0);
        // sudo may add a warning of its own on standard error, after the program's output.
        QVERIFY2(result.output.startsWith(QStringLiteral("[x; id][$(id)]['\"\\][a\nb][-n][--][&&][]")),
                 qPrintable(result.output));
    }
};

QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "process_runner_test.moc"
