/*
 * Tests Workspace and AppIdentity inside an Xvfb session with a window manager, against desktop
 * entries written into test XDG folders. initTestCase writes three entries and keeps one copy of
 * the index for the identity tests. It starts the X server before the shared Workspace first
 * connects, so the cached connection points at that server. The identity tests check each rule for
 * naming a window's application. The grouping test checks how runningApplications folds windows
 * and flags together. The remaining tests drive activation, closing and the re-reading of entries
 * through the shared instance.
 */
#include "platform/desktop/application_folders.h"
#include "platform/desktop/workspace.h"
#include "platform/desktop/xdg_test_folders.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"

#include <QTest>

#include <unistd.h>

using namespace ryn;

namespace {

// Upper bound for waiting on the window manager to carry out a request.
constexpr int waitMs = 10000;

// Every test window gets the same geometry; only the instance, class name, pid and window types
// differ.
TestWindow::Spec windowOf(const QByteArray& instance, const QByteArray& className, std::optional<qint32> pid,
                          std::vector<QByteArray> types = {})
{
    TestWindow::Spec spec = TestWindow::spec(QRect(200, 150, 500, 400), pid, std::move(types));
    spec.instance = instance;
    spec.className = className;
    return spec;
}

// Null when no application has that id.
const RunningApplication* find(const std::vector<RunningApplication>& apps, const QString& id)
{
    const auto found = std::find_if(apps.begin(), apps.end(), [&](const RunningApplication& a) { return a.id == id; });
    return found == apps.end() ? nullptr : &*found;
}

} // namespace

class WorkspaceTest : public QObject {
    Q_OBJECT

    XdgTestFolders folders_;
    XvfbSession session_;
    // A copy of the shared index, taken once at start, so later entry changes do not reach it.
    DesktopEntryIndex entries_;

private slots:
    void initTestCase()
    {
        QVERIFY(folders_.isValid());
        // A fixed locale, so the chosen Name does not depend on the machine that runs the tests.
        qputenv("LC_ALL", "C");
        const QString apps = folders_.home() + "/applications/";
        QVERIFY(XdgTestFolders::write(apps + "org.example.Editor.desktop",
                                      "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n"
                                      "StartupWMClass=ExampleEditor\n"));
        QVERIFY(XdgTestFolders::write(apps + "debian-xterm.desktop",
                                      "[Desktop Entry]\nType=Application\nName=XTerm\nExec=/usr/bin/xterm\n"));
        QVERIFY(XdgTestFolders::write(apps + "org.example.Notes.desktop",
                                      "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n"));
        entries_ = Workspace::shared().entries();
        // Exactly the three entries written here, so no other entry can match a test window.
        QCOMPARE(entries_.entries().size(), size_t(3));
        QVERIFY(session_.start());
        QVERIFY(session_.startWindowManager());
        // The shared Workspace's first connection, made only now that the X server is running.
        QVERIFY(Workspace::shared().display());
    }

    void windowsAreMappedToApplications_data()
    {
        QTest::addColumn<QByteArray>("instance");
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QString>("appId");
        // The rows cover each way an id is found: a StartupWMClass matching the class, an entry
        // found through its Exec program, and the last part of an entry id. Without an entry the
        // class is used, then the instance, and otherwise there is no id.
        QTest::newRow("startup class") << QByteArray("editor") << QByteArray("ExampleEditor")
                                       << "org.example.Editor.desktop";
        QTest::newRow("program") << QByteArray("xterm") << QByteArray("XTerm") << "debian-xterm.desktop";
        QTest::newRow("id stem") << QByteArray("notes") << QByteArray("Notes") << "org.example.Notes.desktop";
        QTest::newRow("no entry: class") << QByteArray("stray") << QByteArray("Stray") << "Stray";
        QTest::newRow("no entry: instance") << QByteArray("lonely") << QByteArray() << "lonely";
        // With neither instance nor class the id is empty, and runningApplications skips such a
        // window.
        QTest::newRow("no class") << QByteArray() << QByteArray() << "";
    }

    void windowsAreMappedToApplications()
    {
        QFETCH(QByteArray, instance);
        QFETCH(QByteArray, className);
        QFETCH(QString, appId);
        TestWindow window(session_.display(), windowOf(instance, className, 321));
        const AppIdentity identity = AppIdentity::of(session_.display(), window.id(), entries_);
        QCOMPARE(identity.appId, appId);
        // The pid comes through unchanged in every row, whatever the id.
        QCOMPARE(identity.pid, 321);
    }

    void theGtkApplicationIdWins()
    {
        TestWindow window(session_.display(), windowOf("whatever", "Whatever", std::nullopt));
        // _GTK_APPLICATION_ID is used ahead of the class, and .desktop is appended to it to form
        // the id.
        window.setText("_GTK_APPLICATION_ID", "org.example.Notes");
        const AppIdentity identity = AppIdentity::of(session_.display(), window.id(), entries_);
        QCOMPARE(identity.appId, QStringLiteral("org.example.Notes.desktop"));
        // No pid was given, so none is reported.
        QVERIFY(!identity.pid);
    }

    void runningApplicationsGroupWindows()
    {
        // The test process's own pid for the editor windows; the other windows use fixed numbers.
        const qint32 pid = qint32(::getpid());
        TestWindow editorMain(session_.display(), windowOf("editor", "ExampleEditor", pid));
        TestWindow editorSecond(session_.display(), windowOf("editor", "ExampleEditor", pid));
        TestWindow notes(session_.display(), windowOf("notes", "Notes", 77));
        // A dock-type window, which sits outside the normal layer.
        TestWindow panel(session_.display(), windowOf("panel", "Panel", 78, {"_NET_WM_WINDOW_TYPE_DOCK"}));
        for (TestWindow* window : {&editorMain, &editorSecond, &notes, &panel})
            QVERIFY(window->show());
        // Notes has one window, so minimising it makes the whole application hidden and not on
        // screen.
        QVERIFY(notes.minimise());

        Workspace& workspace = Workspace::shared();
        const auto apps = workspace.runningApplications();
        const RunningApplication* editor = find(apps, "org.example.Editor.desktop");
        QVERIFY(editor);
        QCOMPARE(editor->name, QStringLiteral("Editor"));
        QCOMPARE(editor->pid, pid);
        QCOMPARE(editor->windows, (std::vector<XWindow> {editorMain.id(), editorSecond.id()}));
        QVERIFY(editor->regular && editor->onScreen && !editor->hidden);

        const RunningApplication* hidden = find(apps, "org.example.Notes.desktop");
        QVERIFY(hidden);
        QVERIFY(hidden->hidden && hidden->regular && !hidden->onScreen);

        // No entry matches Panel, so its id is the class itself and it has no name.
        const RunningApplication* dock = find(apps, "Panel");
        QVERIFY(dock);
        QVERIFY(!dock->regular);
        QVERIFY(!dock->name);

        const auto shown = workspace.onScreenWindows();
        const auto descriptionOf = [&](XWindow window) {
            return std::find_if(shown.begin(), shown.end(), [&](const WindowDescription& d) { return d.window == window; });
        };
        QVERIFY(descriptionOf(editorMain.id()) != shown.end());
        QCOMPARE(descriptionOf(editorMain.id())->layer, 0);
        QCOMPARE(descriptionOf(editorMain.id())->ownerPid, pid);
        // The dock is viewable, so it is listed, with layer 1.
        QCOMPARE(descriptionOf(panel.id())->layer, 1);
        // A minimised window does not appear in the on-screen list at all.
        QVERIFY(descriptionOf(notes.id()) == shown.end());
    }

    void activateRaisesAndFocusesAnApplication()
    {
        TestWindow editor(session_.display(), windowOf("editor", "ExampleEditor", 10));
        TestWindow notes(session_.display(), windowOf("notes", "Notes", 11));
        QVERIFY(editor.show());
        QVERIFY(notes.show());
        // The editor is minimised first, so activating it must also restore it.
        QVERIFY(editor.minimise());
        Workspace& workspace = Workspace::shared();
        const auto apps = workspace.runningApplications();
        workspace.activate(*find(apps, "org.example.Editor.desktop"));
        // The window manager applies activation asynchronously, so the test polls for the result.
        QVERIFY(QTest::qWaitFor(
            [&] { return workspace.frontmostApplicationId() == QStringLiteral("org.example.Editor.desktop"); },
            waitMs));
        QVERIFY(!workspace.ewmh()->isMinimised(editor.id()));
    }

    void terminateAsksEveryWindowToClose()
    {
        TestWindow first(session_.display(), windowOf("stray", "Stray", 12));
        TestWindow second(session_.display(), windowOf("stray", "Stray", 12));
        QVERIFY(first.show());
        QVERIFY(second.show());
        Workspace& workspace = Workspace::shared();
        // The list is taken after both windows are shown, so both are in the application's window
        // list.
        workspace.terminate(*find(workspace.runningApplications(), "Stray"));
        // Each window has to receive its own close request.
        QVERIFY(QTest::qWaitFor([&] { return first.closeRequested(); }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return second.closeRequested(); }, waitMs));
    }

    void entriesAreReadAgainWhenTheirFoldersChange()
    {
        // The index is read again when the folders change, so an entry in a new subfolder appears
        // without a restart. Its id joins the subfolder name and the file name with a dash.
        QVERIFY(!Workspace::shared().entries().byId("tools-late.desktop"));
        QVERIFY(XdgTestFolders::write(folders_.home() + "/applications/tools/late.desktop",
                                      "[Desktop Entry]\nType=Application\nName=Late\nExec=late\n"));
        QVERIFY(Workspace::shared().entries().byId("tools-late.desktop"));
        // A second file in the now existing subfolder must be picked up as well, not only the
        // first change.
        QVERIFY(XdgTestFolders::write(folders_.home() + "/applications/tools/later.desktop",
                                      "[Desktop Entry]\nType=Application\nName=Later\nExec=later\n"));
        QVERIFY(Workspace::shared().entries().byId("tools-later.desktop"));
    }
};

QTEST_GUILESS_MAIN(WorkspaceTest)
#include "workspace_test.moc"
