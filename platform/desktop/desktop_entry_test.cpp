/*
 * Tests the desktop entry code against files written into temporary XDG folders. It covers Exec
 * parsing, the escaping round trip, locale suffixes, reading a single file, scan precedence
 * between the home and system folders, refusal of unsafe ids, index lookups and launching.
 * folders_ belongs to the test object, so every slot works in the same folders. LC_ALL is set
 * once, so loads that take the default locale use de_DE suffixes.
 */
#include "platform/desktop/app_identity.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/application_folders.h"
#include "platform/desktop/desktop_launcher.h"
#include "platform/desktop/exec_command.h"
#include "platform/desktop/xdg_test_folders.h"

#include <QFile>
#include <QTest>

using namespace ryn;

namespace {

QByteArray entry(const QByteArray& name, const QByteArray& exec, const QByteArray& extra = {})
{
    // Builds the smallest valid entry text; extra goes after the Exec line, inside the same group.
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

} // namespace

class DesktopEntryTest : public QObject {
    Q_OBJECT

    XdgTestFolders folders_;
    // Members are initialised in declaration order, so folders_ already exists when its home() is
    // read here.
    QString home_ = folders_.home() + "/applications";
    QString system_ = folders_.system() + "/applications";

    static void writeFile(const QString& path, const QByteArray& contents)
    {
        // A failing QVERIFY only returns from this helper; the calling slot goes on.
        QVERIFY(XdgTestFolders::write(path, contents));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folders_.isValid());
        // Set before any load, so every load with the default locale tries the de_DE and then the
        // de keys.
        qputenv("LC_ALL", "de_DE.UTF-8");
    }

    void execLinesBecomeArgumentLists_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << "gedit %U" << QStringList {"gedit"};
        // %c, %i and %k vanish without leaving an argument, and %F drops out after -f.
        QTest::newRow("codes") << "app --name %c %i %k -f %F" << QStringList {"app", "--name", "-f"};
        // %% becomes one literal percent sign.
        QTest::newRow("percent") << "printf 100%%" << QStringList {"printf", "100%"};
        // Inside quotes, the escaped quote, dollar and backslash are unescaped, and the path with
        // a space stays a single argument.
        QTest::newRow("quoted") << "\"/opt/My App/run\" \"a \\\"b\\\" \\$c \\\\d\""
                                << QStringList {"/opt/My App/run", "a \"b\" $c \\d"};
        QTest::newRow("empty quoted") << "app \"\"" << QStringList {"app", ""};
        // Shell operators stay plain words; nothing in them is interpreted.
        QTest::newRow("shell syntax") << "true; rm -rf $HOME && `x` | y > z"
                                      << QStringList {"true;", "rm", "-rf", "$HOME", "&&", "`x`", "|", "y", ">", "z"};
        QTest::newRow("spaces") << "  a \t b  " << QStringList {"a", "b"};
        // These rows expect either nothing or an empty list; value_or makes the two look the same.
        QTest::newRow("unterminated") << "app \"open" << QStringList();
        QTest::newRow("unknown code") << "app %z" << QStringList();
        QTest::newRow("trailing percent") << "app %" << QStringList();
        QTest::newRow("only codes") << "%U" << QStringList();
        QTest::newRow("empty") << "" << QStringList();
    }

    void execLinesBecomeArgumentLists()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, arguments);
        QCOMPARE(ExecCommand::arguments(exec).value_or(QStringList()), arguments);
    }

    void argumentListsRoundTripThroughAnEntry_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << QStringList {"/usr/bin/ryn"};
        QTest::newRow("blanks") << QStringList {"/home/an/My Apps/ryn", "--role", "client"};
        QTest::newRow("quotes") << QStringList {"/opt/\"q\" and 'r'/ryn"};
        QTest::newRow("shell characters") << QStringList {"/tmp/a$b`c`\\d;e|f&g*h?#(i)<j>~k"};
        // The literal %U must come back as an argument, not be taken for a field code.
        QTest::newRow("percent") << QStringList {"/tmp/100%/ryn", "%U"};
        // Unescaped line breaks would end the Exec line inside the file.
        QTest::newRow("line breaks and tabs") << QStringList {"/tmp/a\nb\tc\rd/ryn"};
        QTest::newRow("empty argument") << QStringList {"/usr/bin/ryn", ""};
        QTest::newRow("not ASCII") << QStringList {QString::fromUtf8("/home/Người dùng/ryn")};
    }

    // What an entry is written with reads back as the same arguments.
    void argumentListsRoundTripThroughAnEntry()
    {
        QFETCH(QStringList, arguments);
        const QString path = folders_.home() + "/roundtrip.desktop";
        // ExecCommand::line quotes the list and escaped adds string-value escaping, so the file
        // goes through both layers that load undoes.
        writeFile(path, entry("Ryn", DesktopEntry::escaped(ExecCommand::line(arguments)).toUtf8()));
        const auto loaded = DesktopEntry::load(path, QStringLiteral("roundtrip.desktop"));
        QVERIFY(loaded);
        QCOMPARE(loaded->arguments, arguments);
    }

    void localeSuffixes_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("suffixes");
        QTest::newRow("full") << "sr_RS.UTF-8@latin" << QStringList {"sr_RS@latin", "sr_RS", "sr@latin", "sr"};
        QTest::newRow("country") << "vi_VN.UTF-8" << QStringList {"vi_VN", "vi"};
        QTest::newRow("language") << "de" << QStringList {"de"};
        // C.UTF-8 loses its encoding and leaves the language C, which has no suffixes.
        QTest::newRow("C") << "C.UTF-8" << QStringList();
        QTest::newRow("empty") << "" << QStringList();
    }

    void localeSuffixes()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, suffixes);
        QCOMPARE(DesktopEntry::localeSuffixes(locale), suffixes);
    }

    void entriesAreReadWithTheirLocalisedNames()
    {
        const QString path = folders_.home() + "/one.desktop";
        // Covers a comment line, spaces around '=' in Type, several translations, a second Name
        // and a later group whose keys must be ignored.
        writeFile(path, "# comment\n[Desktop Entry]\nType = Application\nName=Files\nName[de]=Dateien\n"
                        "Name[de_DE]=Dateien (DE)\nName[fr]=Fichiers\nIcon=system-file-manager\n"
                        "Exec=nautilus --new-window %U\nStartupWMClass=Nautilus\nNoDisplay=true\n"
                        "Name=Ignored second\n[Desktop Action New]\nName=Other\nExec=other\n");
        const auto loaded = DesktopEntry::load(path, "one.desktop", "de_DE.UTF-8");
        QVERIFY(loaded);
        // de_DE.UTF-8 tries de_DE before de, so the most specific name wins.
        QCOMPARE(loaded->name, QStringLiteral("Dateien (DE)"));
        // de_AT has no key of its own and falls back to de.
        QCOMPARE(DesktopEntry::load(path, "one.desktop", "de_AT")->name, QStringLiteral("Dateien"));
        // C gives no suffixes, so the first plain Name is read, not the later "Ignored second".
        QCOMPARE(DesktopEntry::load(path, "one.desktop", "C")->name, QStringLiteral("Files"));
        QCOMPARE(loaded->icon, QStringLiteral("system-file-manager"));
        QCOMPARE(loaded->arguments, (QStringList {"nautilus", "--new-window"}));
        QCOMPARE(loaded->startupWMClass, QStringLiteral("Nautilus"));
        QVERIFY(loaded->noDisplay);
        QVERIFY(!loaded->hidden);
    }

    void malformedEntriesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("no group") << QByteArray("Type=Application\nName=A\nExec=a\n");
        QTest::newRow("other group") << QByteArray("[Desktop Action]\nType=Application\nName=A\nExec=a\n");
        QTest::newRow("link") << QByteArray("[Desktop Entry]\nType=Link\nName=A\nURL=http://x\n");
        QTest::newRow("no name") << entry("", "a");
        QTest::newRow("no exec") << QByteArray("[Desktop Entry]\nType=Application\nName=A\n");
        QTest::newRow("bad exec") << entry("A", "\"a");
        // Bytes ff and fe are not valid UTF-8, so the decoder error refuses the file.
        QTest::newRow("not utf-8") << entry("A\xff\xfe", "a");
        // Only zero bytes: no group header is ever seen.
        QTest::newRow("binary") << QByteArray(4096, '\0');
        // Over 256 KiB, so it is refused by size before parsing.
        QTest::newRow("huge") << entry("A", "a", QByteArray(300 * 1024, 'x'));
    }

    void malformedEntriesAreSkipped()
    {
        QFETCH(QByteArray, contents);
        const QString path = folders_.home() + "/bad.desktop";
        writeFile(path, contents);
        QVERIFY(!DesktopEntry::load(path, "bad.desktop"));
        // A file that does not exist fails at open.
        QVERIFY(!DesktopEntry::load(folders_.home() + "/missing.desktop", "missing.desktop"));
    }

    void foldersAreScannedInPrecedenceOrder()
    {
        // The home folder must come first and the system folder second, which the precedence
        // checks below depend on.
        QCOMPARE(ApplicationFolders::folders(), (QStringList {home_, system_}));
        writeFile(system_ + "/editor.desktop", entry("System Editor", "editor"));
        writeFile(home_ + "/editor.desktop", entry("My Editor", "my-editor"));
        writeFile(system_ + "/removed.desktop", entry("Removed", "removed"));
        // A hidden home entry needs no Type, Name or Exec and still removes the system file with
        // the same id.
        writeFile(home_ + "/removed.desktop", "[Desktop Entry]\nHidden=true\n");
        writeFile(system_ + "/kde/konsole.desktop", entry("Konsole", "konsole"));
        // The broken home file fails to load, so its id stays free for the system file.
        writeFile(home_ + "/broken.desktop", "garbage");
        writeFile(system_ + "/broken.desktop", entry("Broken Fixed", "fixed"));
        // Not named .desktop, so it is never read.
        writeFile(system_ + "/notes.txt", entry("Not An Entry", "x"));

        const std::vector<DesktopEntry> entries = ApplicationFolders::scan();
        QStringList ids;
        for (const DesktopEntry& e : entries)
            ids << e.id + "=" + e.name;
        // Home yields only editor, since broken fails and removed is hidden; the system folder
        // then adds broken and kde-konsole in path order, while its editor and removed ids are
        // already taken.
        QCOMPARE(ids, (QStringList {"editor.desktop=My Editor", "broken.desktop=Broken Fixed",
                                    "kde-konsole.desktop=Konsole"}));

        // Subfolder ids use '-' for '/', and find accepts them.
        QCOMPARE(ApplicationFolders::find("kde-konsole.desktop")->arguments, QStringList {"konsole"});
        // The hidden home entry removes the id entirely instead of exposing the system file.
        QVERIFY(!ApplicationFolders::find("removed.desktop"));
        QVERIFY(!ApplicationFolders::find("nothing.desktop"));
    }

    void unsafeIdsAreNeverLookedUp_data()
    {
        QTest::addColumn<QString>("id");
        // Each row holds '/' or ".." or is empty, so isSafeId refuses it before any file is read.
        QTest::newRow("slash") << "kde/konsole.desktop";
        QTest::newRow("parent") << "../system/applications/editor.desktop";
        QTest::newRow("dots") << "..";
        QTest::newRow("absolute") << "/etc/passwd";
        QTest::newRow("empty") << "";
    }

    void unsafeIdsAreNeverLookedUp()
    {
        QFETCH(QString, id);
        QVERIFY(!ApplicationFolders::isSafeId(id));
        QVERIFY(!ApplicationFolders::find(id));
    }

    void theIndexMatchesWindowNames()
    {
        // The fields in declaration order: id, path, name, icon, arguments, startupWMClass,
        // hidden, noDisplay.
        DesktopEntryIndex index({DesktopEntry {"org.gnome.Calculator.desktop", {}, "Calc", {}, {"gnome-calculator"}, {}, false, false},
                                 DesktopEntry {"debian-xterm.desktop", {}, "XTerm", {}, {"/usr/bin/xterm"}, {}, false, false},
                                 DesktopEntry {"code.desktop", {}, "Code", {}, {"code"}, "Code", false, false}});
        // "Calculator" matches the last dotted part of the stem after lower-casing.
        QCOMPARE(index.byIdStem("Calculator")->id, QStringLiteral("org.gnome.Calculator.desktop"));
        QCOMPARE(index.byIdStem("ORG.GNOME.CALCULATOR")->id, QStringLiteral("org.gnome.Calculator.desktop"));
        // debian-xterm.desktop is found by its program's file name, which its id does not contain.
        QCOMPARE(index.byProgram("xterm")->id, QStringLiteral("debian-xterm.desktop"));
        QCOMPARE(index.byStartupClass("Code")->id, QStringLiteral("code.desktop"));
        // Startup classes keep their case, so "code" does not match "Code".
        QVERIFY(!index.byStartupClass("code"));
        QVERIFY(!index.byId("nothing.desktop"));
    }

    void launchingRunsTheArgumentListWithoutAShell()
    {
        const QString ran = folders_.home() + "/ran";
        const QString injected = folders_.home() + "/injected";
        // Through a shell, the part after ";" would make the second file.
        writeFile(system_ + "/harmless.desktop",
                  entry("Harmless", "/bin/sh -c \"touch " + QFile::encodeName(ran) + "\" ; touch "
                                        + QFile::encodeName(injected) + " %U"));
        // The Exec parser keeps "touch <ran>" as one argument to sh -c, and the ";" and the second
        // touch become extra arguments that sh -c does not run, so only ran should appear.
        const auto harmless = ApplicationFolders::find("harmless.desktop");
        QVERIFY(harmless);
        QVERIFY(DesktopLauncher::launch(*harmless));
        // The file appears only after the started process has run, so the test polls for up to
        // 10000 ms.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(ran); }, 10000));
        QVERIFY(!QFile::exists(injected));

        DesktopEntry missing = *harmless;
        missing.arguments = QStringList {folders_.home() + "/no-such-program"};
        // launch returns false for a program that does not exist.
        QVERIFY(!DesktopLauncher::launch(missing));
    }
};

QTEST_GUILESS_MAIN(DesktopEntryTest)
#include "desktop_entry_test.moc"
