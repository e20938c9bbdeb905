/*
 * Tests the install-grant request end to end on a temporary copy of /usr/local and /etc/sudoers.d.
 * Each test builds a GrantMachine and may plant files, links or modes. It then calls install() and
 * checks the exit status, the grant file's bytes, mode and owner, the copied helper, and the
 * programs recorded in `ran`. The helper reaches the machine only through the HelperSystem that
 * GrantMachine fills in, so each test chooses the root folder, the calling user and what each
 * program returns. The suite needs a real root and a real visudo, because the install sets root as
 * owner and visudo checks the written line.
 */
#include "power/helper/grant_installer.h"
#include "power/helper/helper_request.h"
#include "power/helper/power_helper.h"

#include "base/testing/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace ryn::helper;
using ryn::testing::fileContents;
using ryn::testing::fileMode;
using ryn::testing::treeBelow;

namespace {

// The same path as Tools::visudo; the tests also run it directly to re-check the file the helper
// installed.
const QString visudo = QStringLiteral("/usr/sbin/visudo");

// A machine's /usr/local and /etc/sudoers.d in a temporary folder, and a stand-in for the running
// helper's own file. Programs are run for real (visudo checks the line) unless a test says otherwise.
struct GrantMachine {
    GrantMachine()
    {
        const QDir dir(folder.path());
        dir.mkpath(QStringLiteral("usr/local"));
        dir.mkpath(QStringLiteral("etc/sudoers.d"));
        // Gives every folder of the tree mode 0755 rather than whatever mkpath left under the
        // current umask; writableHelperFolderIsRefused shows that a looser mode on the helper's
        // folder makes the install fail.
        for (const char* path : {"usr", "usr/local", "etc", "etc/sudoers.d"})
            ::chmod(QFile::encodeName(dir.filePath(QLatin1String(path))).constData(), 0755);
        QFile self(dir.filePath(QStringLiteral("helper-image")));
        self.open(QIODevice::WriteOnly);
        // Arbitrary bytes: installsOneCheckedLine only compares the installed helper with this
        // file.
        self.write("\x7f" "ELF the helper's own bytes");
        self.close();

        system.root = folder.path().toStdString();
        system.selfPath = self.fileName().toStdString();
        // Every program the helper asks for is recorded first; with checkStatus set it reports
        // that status without running, otherwise it really runs.
        system.runProgram = [this](const std::vector<std::string>& argv) {
            ran.push_back(argv);
            return checkStatus ? *checkStatus : runFixed(argv);
        };
        // Only the variables in `environment` exist; tests replace or clear the map to choose how
        // the calling user is named.
        system.environment = [this](const char* name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        // Only uid 1000 has a name, and it is whatever the test put in userName, so a test can
        // offer any text as the user's name.
        system.userName = [this](uid_t uid) -> std::optional<std::string> {
            return uid == 1000 ? std::optional<std::string>(userName) : std::nullopt;
        };
    }

    QString path(const QString& relative) const { return folder.filePath(relative); }
    QStringList sudoersFolder() const { return treeBelow(path(QStringLiteral("etc/sudoers.d"))); }
    // Effective user 0 is passed directly, so the helper's own root check passes; the real root
    // that initTestCase asks for is what setting the owner needs.
    int install() { return runPowerHelper({"install-grant"}, system, 0); }

    QTemporaryDir folder;
    HelperSystem system;
    std::map<std::string, std::string> environment{{"SUDO_UID", "1000"}};
    std::string userName = "alice";
    std::optional<int> checkStatus;
    std::vector<std::vector<std::string>> ran;
};

} // namespace

class GrantInstallerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before the tests: the whole suite is skipped unless the process is root and
        // visudo is present.
        if (::geteuid() != 0)
            QSKIP("the grant sets root as the owner of what it installs: run as root");
        if (!QFileInfo(visudo).isExecutable())
            QSKIP("visudo is missing: scripts/setup installs sudo");
    }

    void installsOneCheckedLine()
    {
        GrantMachine machine;
        QCOMPARE(machine.install(), int(success));

        const QString grant = machine.path(QStringLiteral("etc/sudoers.d/ryndo-pmset"));
        // One line naming the user found from SUDO_UID, root as the only target user and the
        // installed helper as the only command, with no password asked.
        QCOMPARE(fileContents(grant), QByteArray("alice ALL=(root) NOPASSWD: /usr/local/libexec/ryn/ryn-power-helper\n"));
        QCOMPARE(fileMode(grant), mode_t(0440));
        QCOMPARE(QFileInfo(grant).ownerId(), uint(0));
        QCOMPARE(QFileInfo(grant).groupId(), uint(0));
        // The grant is the only entry left in the folder, so no temporary file remains after the
        // rename.
        QCOMPARE(machine.sudoersFolder(), QStringList{QStringLiteral("ryndo-pmset")});
        // A second, independent visudo check of the installed file.
        QCOMPARE(runFixed({visudo.toStdString(), "-c", "-q", "-f", grant.toStdString()}), 0);

        const QString helper = machine.path(QStringLiteral("usr/local/libexec/ryn/ryn-power-helper"));
        // The installed helper is a byte copy of selfPath.
        QCOMPARE(fileContents(helper), fileContents(QString::fromStdString(machine.system.selfPath)));
        QCOMPARE(fileMode(helper), mode_t(0755));
        QCOMPARE(fileMode(machine.path(QStringLiteral("usr/local/libexec/ryn"))), mode_t(0755));
        QCOMPARE(treeBelow(machine.path(QStringLiteral("usr/local/libexec"))),
                 (QStringList{"ryn", "ryn/ryn-power-helper"}));

        // The check ran on the file before it had its name, under one that sudo skips.
        QCOMPARE(machine.ran.size(), size_t(1));
        // The last argument of the one recorded run is the file that was checked.
        const QString checked = QString::fromStdString(machine.ran.front().back());
        QVERIFY(QFileInfo(checked).fileName().startsWith(QStringLiteral(".ryndo-pmset.")));
    }

    void oneLinePerUser_data()
    {
        const auto line = [](const char* user) {
            return QByteArray(user) + " ALL=(root) NOPASSWD: /usr/local/libexec/ryn/ryn-power-helper\n";
        };
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // Another user's line is kept and the caller's line is appended after it.
        QTest::newRow("a second user") << line("bob") << line("bob") + line("alice");
        // A user who already has a line gets no second one, so the file is unchanged.
        QTest::newRow("the same user again") << line("alice") << line("alice");
        QTest::newRow("among two others") << line("bob") + line("alice") + line("carol")
                                          << line("bob") + line("alice") + line("carol");
        // A line not of the grant's form is dropped, while grant lines for other users keep their
        // order.
        QTest::newRow("a line of another shape") << "bob ALL=(ALL) NOPASSWD: ALL\n" + line("carol")
                                                 << line("carol") + line("alice");
        // A missing final newline is restored before the new line, so the two lines do not run
        // together.
        QTest::newRow("a last line without its end") << line("bob").chopped(1) << line("bob") + line("alice");
    }
    // A second user's grant keeps the first user's line: each user granted has one line.
    void oneLinePerUser()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        GrantMachine machine;
        const QString grant = machine.path(QStringLiteral("etc/sudoers.d/ryndo-pmset"));
        QFile file(grant);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
        // Written under the test's umask; the mode check below shows that the rewritten file ends
        // up 0440 either way.
        file.close();
        QCOMPARE(machine.install(), int(success));
        QCOMPARE(fileContents(grant), after);
        QCOMPARE(fileMode(grant), mode_t(0440));
        QCOMPARE(runFixed({visudo.toStdString(), "-c", "-q", "-f", grant.toStdString()}), 0);
    }

    void pkexecNamesTheUserToo()
    {
        GrantMachine machine;
        // Only PKEXEC_UID is set, so the user is found from pkexec's variable just as from sudo's.
        machine.environment = {{"PKEXEC_UID", "1000"}};
        QCOMPARE(machine.install(), int(success));
        QVERIFY(fileContents(machine.path(QStringLiteral("etc/sudoers.d/ryndo-pmset"))).startsWith("alice "));
    }

    void unfitUsersAreRefused_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("name");
        // Neither SUDO_UID nor PKEXEC_UID is set.
        QTest::newRow("no calling user") << QString() << "alice";
        // Text after the number must not be accepted as part of a uid.
        QTest::newRow("uid not a number") << "1000; id" << "alice";
        // The userName lambda gives no name for 1001.
        QTest::newRow("uid unknown") << "1001" << "alice";
        // From here on uid 1000 gets a name that sudoers would read as more than one plain user,
        // or one that is empty, starts with '-' or has 33 characters.
        QTest::newRow("a whole rule") << "1000" << "alice ALL=(ALL) ALL";
        QTest::newRow("everyone") << "1000" << "ALL";
        QTest::newRow("a list") << "1000" << "alice,bob";
        QTest::newRow("a group") << "1000" << "%sudo";
        QTest::newRow("a uid") << "1000" << "#0";
        QTest::newRow("a second line") << "1000" << "alice\nbob ALL=(ALL) NOPASSWD: ALL";
        QTest::newRow("a negation") << "1000" << "!alice";
        QTest::newRow("upper case, like an alias") << "1000" << "ADMINS";
        QTest::newRow("an option") << "1000" << "-alice";
        QTest::newRow("empty") << "1000" << "";
        QTest::newRow("too long") << "1000" << QString(33, QLatin1Char('a'));
    }
    void unfitUsersAreRefused()
    {
        QFETCH(QString, uid);
        QFETCH(QString, name);
        GrantMachine machine;
        // Clears the default SUDO_UID so that only the row's uid, if any, names the caller.
        machine.environment.clear();
        if (!uid.isEmpty())
            machine.environment["SUDO_UID"] = uid.toStdString();
        machine.userName = name.toStdString();
        // Each refusal is a usage error (64) taken before anything is written or run: no grant, no
        // helper folder and no recorded program.
        QCOMPARE(machine.install(), int(usage));
        QVERIFY(machine.sudoersFolder().isEmpty());
        QVERIFY(!QFileInfo::exists(machine.path(QStringLiteral("usr/local/libexec"))));
        QVERIFY(machine.ran.empty());
    }

    void plantedLinksAreNotFollowed()
    {
        GrantMachine machine;
        const QString target = machine.path(QStringLiteral("target"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
        file.close();
        // The grant's path is a symbolic link to a file outside sudoers.d.
        QVERIFY(QFile::link(target, machine.path(QStringLiteral("etc/sudoers.d/ryndo-pmset"))));

        QCOMPARE(machine.install(), int(success));
        // The link's target keeps its bytes, and the grant ends up as a regular file in place of
        // the link.
        QCOMPARE(fileContents(target), QByteArray("kept"));
        const QFileInfo grant(machine.path(QStringLiteral("etc/sudoers.d/ryndo-pmset")));
        QVERIFY(!grant.isSymLink() && grant.isFile());
    }

    void linkedHelperFolderIsRefused()
    {
        GrantMachine machine;
        const QDir dir(machine.folder.path());
        QVERIFY(dir.mkpath(QStringLiteral("usr/local/libexec")));
        QVERIFY(dir.mkpath(QStringLiteral("elsewhere")));
        // The helper's folder is a symbolic link to another folder.
        QVERIFY(QFile::link(machine.path(QStringLiteral("elsewhere")), machine.path(QStringLiteral("usr/local/libexec/ryn"))));

        QCOMPARE(machine.install(), int(failure));
        // The install fails without writing through the link and without installing a grant.
        QVERIFY(treeBelow(machine.path(QStringLiteral("elsewhere"))).isEmpty());
        QVERIFY(machine.sudoersFolder().isEmpty());
    }

    void writableHelperFolderIsRefused()
    {
        GrantMachine machine;
        QVERIFY(QDir(machine.folder.path()).mkpath(QStringLiteral("usr/local/libexec/ryn")));
        ::chmod(QFile::encodeName(machine.path(QStringLiteral("usr/local/libexec/ryn"))).constData(), 0777);
        QCOMPARE(machine.install(), int(failure));
        QVERIFY(machine.sudoersFolder().isEmpty());
    }

    void failedCheckLeavesNoFile()
    {
        GrantMachine machine;
        // Every program, the check included, reports 1 without running.
        machine.checkStatus = 1;
        QCOMPARE(machine.install(), int(failure));
        // The check is the only program run, and once it fails no grant is left, not even the
        // checked temporary file.
        QCOMPARE(machine.ran.size(), size_t(1));
        QVERIFY(machine.sudoersFolder().isEmpty());
    }

    void aLineVisudoRefusesIsNotInstalled()
    {
        // The real visudo with a line it cannot parse: the user name check is what keeps such
        // lines out, and the check after it is what would catch the rest.
        GrantMachine machine;
        machine.environment.clear();
        machine.environment["SUDO_UID"] = "1000";
        machine.userName = "alice";
        // Replaces runProgram entirely, so `ran` records nothing: the file to be checked, the last
        // argument, is overwritten with a line visudo cannot parse, and then the real visudo runs
        // on it.
        machine.system.runProgram = [](const std::vector<std::string>& argv) {
            std::FILE* file = std::fopen(argv.back().c_str(), "w");
            std::fputs("alice ALL=(root NOPASSWD\n", file);
            std::fclose(file);
            return runFixed(argv);
        };
        // The check's nonzero status makes the install fail, with no grant in the folder.
        QCOMPARE(machine.install(), int(failure));
        QVERIFY(machine.sudoersFolder().isEmpty());
    }
};

QTEST_GUILESS_MAIN(GrantInstallerTest)
#include "grant_installer_test.moc"
