/*
 * Tests the icon helpers and the roster against private XDG folders and an Xvfb session with a
 * window manager. initTestCase writes an hicolor theme, a picture and desktop entries, then starts
 * X; the later test functions read these fixtures. Qt Test runs the private slots in declaration
 * order, so the installed scan is already cached by the roster test when the cache test runs.
 */
#include "host/control/app_icon.h"
#include "host/control/app_roster.h"
#include "platform/desktop/workspace.h"
#include "platform/desktop/xdg_test_folders.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <unistd.h>

using namespace ryn;
using AppRoster::Entry;

namespace {

constexpr int waitMs = 10000;

void writeFile(const QString& path, const QByteArray& contents)
{
    QVERIFY(XdgTestFolders::write(path, contents));
}

QByteArray desktopEntry(const QByteArray& name, const QByteArray& extra)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

QImage decodedIcon(const Entry& entry)
{
    return QImage::fromData(QByteArray::fromBase64(entry.icon.value_or(QString()).toLatin1()), "PNG");
}

const Entry* find(const std::vector<Entry>& entries, const QString& id)
{
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    return found == entries.end() ? nullptr : &*found;
}

QStringList idsOf(const std::vector<Entry>& entries)
{
    QStringList ids;
    for (const Entry& entry : entries)
        ids << entry.id;
    return ids;
}

// _NET_WM_ICON: a 16 and a 64 pixel square, both of one colour.
std::vector<long> windowIcon(quint32 small, quint32 large)
{
    std::vector<long> value {16, 16};
    value.insert(value.end(), 16 * 16, small);
    value.insert(value.end(), {64, 64});
    value.insert(value.end(), 64 * 64, large);
    return value;
}

} // namespace

class AppRosterTest : public QObject {
    Q_OBJECT

    XdgTestFolders folders_;
    XvfbSession session_;

private slots:
    void initTestCase()
    {
        QVERIFY(folders_.isValid());
        // With the Vietnamese locale the tests expect the editor's Name[vi] text as its name;
        // QLocale's default is set to English separately.
        qputenv("LC_ALL", "vi_VN.UTF-8");
        QLocale::setDefault(QLocale(QLocale::English));

        const QString apps = folders_.home() + "/applications/";
        const QString theme = folders_.home() + "/icons/hicolor/";
        // The theme has a fixed 48-pixel folder and a scalable folder, so both a PNG and an SVG
        // lookup are exercised.
        writeFile(theme + "index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps,scalable/apps\n\n"
                                         "[48x48/apps]\nSize=48\nType=Fixed\n\n"
                                         "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        writeFile(theme + "48x48/apps/editor-icon.png", XdgTestFolders::pngIcon(Qt::red, 48));
        writeFile(theme + "scalable/apps/zeta-icon.svg",
                  "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
                  "<rect width='48' height='48' fill='#00ff00'/></svg>");
        // The PNG signature followed by garbage cannot be decoded, so alpha.desktop is expected to
        // end up with no icon.
        writeFile(theme + "48x48/apps/broken-icon.png", "\x89PNG\r\n\x1a\n not really");
        // A 128-pixel picture reached by absolute path checks that file icons are read directly
        // and scaled down to 48.
        writeFile(folders_.home() + "/pictures/blue.png", XdgTestFolders::pngIcon(Qt::blue, 128));

        writeFile(apps + "org.example.Editor.desktop",
                  desktopEntry("Editor", "Name[vi]=Trình soạn thảo\nIcon=editor-icon\nStartupWMClass=ExampleEditor\n"));
        writeFile(apps + "zeta.desktop", desktopEntry("zeta", "Icon=zeta-icon\n"));
        writeFile(apps + "beta.desktop", desktopEntry("Beta", "Icon=" + QFile::encodeName(folders_.home()) + "/pictures/blue.png\n"));
        writeFile(apps + "alpha.desktop", desktopEntry("alpha", "Icon=broken-icon\n"));
        // The NoDisplay entry and the malformed, nameless entry are both expected to be missing
        // from the installed list.
        writeFile(apps + "quiet.desktop", desktopEntry("Quiet", "NoDisplay=true\n"));
        writeFile(apps + "bad.desktop", "[Desktop Entry]\nType=Application\nExec=\"unterminated\n");

        QVERIFY(session_.start());
        QVERIFY(session_.startWindowManager());
    }

    void iconsAreDrawnAt48PixelsAndHashed()
    {
        // The 300 x 200 image is stretched to 48 x 48. The centre must stay yellow, the hash must
        // match iconHash, and encoding twice must give the same hash.
        QImage large(300, 200, QImage::Format_ARGB32);
        large.fill(Qt::yellow);
        const auto icon = AppIcon::encode(large);
        QVERIFY(icon);
        const QImage decoded = QImage::fromData(QByteArray::fromBase64(icon->base64.toLatin1()), "PNG");
        QCOMPARE(decoded.size(), QSize(48, 48));
        QCOMPARE(decoded.pixelColor(24, 24), QColor(Qt::yellow));
        QCOMPARE(icon->hash, AppRoster::iconHash(icon->base64));
        QCOMPARE(AppIcon::encode(large)->hash, icon->hash);
        QVERIFY(!AppIcon::encode(QImage()));
    }

    void windowIconsPickTheBestSize_data()
    {
        QTest::addColumn<std::vector<quint32>>("value");
        QTest::addColumn<QSize>("size");
        // Layout: 2 header words and 256 pixels make the 16 record (258 words), followed by 2 +
        // 4096 words for the 64 record.
        std::vector<quint32> both {16, 16};
        both.insert(both.end(), 256, 1);
        both.insert(both.end(), {64, 64});
        both.insert(both.end(), 4096, 2);
        QTest::newRow("two sizes") << both << QSize(64, 64);
        // 258 words hold exactly the 16 record. 100 words leave only 98 of its 256 pixels, so the
        // result is null. Cutting the last word keeps the 16. A 100000 side or a zero side gives
        // null.
        QTest::newRow("one") << std::vector<quint32>(both.begin(), both.begin() + 258) << QSize(16, 16);
        QTest::newRow("truncated") << std::vector<quint32>(both.begin(), both.begin() + 100) << QSize();
        QTest::newRow("cut second") << std::vector<quint32>(both.begin(), both.end() - 1) << QSize(16, 16);
        QTest::newRow("huge") << std::vector<quint32> {100000, 100000, 1} << QSize();
        QTest::newRow("zero") << std::vector<quint32> {0, 5} << QSize();
        QTest::newRow("empty") << std::vector<quint32> {} << QSize();
    }

    void windowIconsPickTheBestSize()
    {
        QFETCH(std::vector<quint32>, value);
        QFETCH(QSize, size);
        const QImage image = AppIcon::fromWindowIcon(value);
        QCOMPARE(image.isNull() ? QSize() : image.size(), size);
    }

    void installedApplicationsAreSortedWithIcons()
    {
        const std::vector<Entry> installed = AppRoster::installedEntries();
        // Case-insensitive collation orders alpha, Beta, Trình soạn thảo, zeta, which gives the
        // ids in this order.
        QCOMPARE(idsOf(installed),
                 (QStringList {"alpha.desktop", "beta.desktop", "org.example.Editor.desktop", "zeta.desktop"}));
        QCOMPARE(find(installed, "org.example.Editor.desktop")->name, QStringLiteral("Trình soạn thảo"));
        QCOMPARE(decodedIcon(*find(installed, "org.example.Editor.desktop")).pixelColor(24, 24), QColor(Qt::red));
        QCOMPARE(decodedIcon(*find(installed, "zeta.desktop")).pixelColor(24, 24), QColor(Qt::green));
        QCOMPARE(decodedIcon(*find(installed, "beta.desktop")).pixelColor(24, 24), QColor(Qt::blue));
        const Entry* broken = find(installed, "alpha.desktop");
        // The broken PNG yields no image, so neither field is set.
        QVERIFY(!broken->icon && !broken->iconHash);
        for (const Entry& entry : installed)
            QVERIFY(!entry.active && !entry.hidden && !entry.windows);
    }

    void theRosterListsRunningAndInstalledApplications()
    {
        const qint32 pid = qint32(::getpid());
        // Each window gets its own pid. The editor's class matches StartupWMClass in the desktop
        // entry, so it is expected to map to org.example.Editor.desktop.
        TestWindow::Spec editorSpec = TestWindow::spec(QRect(100, 100, 500, 400), pid);
        editorSpec.instance = "editor";
        editorSpec.className = "ExampleEditor";
        TestWindow editor(session_.display(), editorSpec);
        TestWindow::Spec straySpec = TestWindow::spec(QRect(200, 200, 300, 300), pid + 1);
        straySpec.instance = "stray";
        straySpec.className = "Stray";
        TestWindow stray(session_.display(), straySpec);
        // The stray window has no desktop entry, so its icon must come from this property. The
        // 64-pixel square is picked, hence the yellow centre below.
        stray.setCardinals("_NET_WM_ICON", windowIcon(0xff0000ff, 0xffffff00));
        TestWindow::Spec asleepSpec = TestWindow::spec(QRect(250, 250, 300, 300), pid + 2);
        asleepSpec.instance = "asleep";
        asleepSpec.className = "Asleep";
        TestWindow asleep(session_.display(), asleepSpec);
        // A dock window is not a regular application and must not appear among the running ones.
        TestWindow::Spec dockSpec = TestWindow::spec(QRect(0, 0, 1280, 30), pid + 3, {"_NET_WM_WINDOW_TYPE_DOCK"});
        dockSpec.className = "Panel";
        TestWindow dock(session_.display(), dockSpec);
        for (TestWindow* window : {&editor, &stray, &asleep, &dock})
            QVERIFY(window->show());
        // Minimising makes Asleep hidden with no on-screen windows.
        QVERIFY(asleep.minimise());
        Workspace::shared().windows()->activate(stray.id());
        // The roster is read only after the active window is the stray one, so its active flag is
        // settled.
        QVERIFY(QTest::qWaitFor([&] { return Workspace::shared().ewmh()->activeWindow() == stray.id(); }, waitMs));

        const AppRoster::Roster roster = AppRoster::makeRoster();
        // Without a desktop entry an application has no name of its own: it is named by its id
        // and sorts as if its name were empty, in client-list order.
        QCOMPARE(idsOf(roster.running), (QStringList {"Stray", "Asleep", "org.example.Editor.desktop"}));
        const Entry* straying = find(roster.running, "Stray");
        QCOMPARE(straying->name, QStringLiteral("Stray"));
        QVERIFY(straying->active && straying->windows && !straying->hidden);
        // Yellow shows the 64-pixel record was chosen over the 16.
        QCOMPARE(decodedIcon(*straying).pixelColor(24, 24), QColor(Qt::yellow));
        const Entry* sleeping = find(roster.running, "Asleep");
        QVERIFY(sleeping->hidden && !sleeping->windows && !sleeping->active);
        const Entry* editing = find(roster.running, "org.example.Editor.desktop");
        // The editor is named by its desktop entry and sorts after the two empty names.
        QCOMPARE(editing->name, QStringLiteral("Trình soạn thảo"));
        QVERIFY(!editing->active && editing->windows);
        QCOMPARE(decodedIcon(*editing).pixelColor(24, 24), QColor(Qt::red));

        // The running editor is left out of the installed list.
        QCOMPARE(idsOf(roster.installed), (QStringList {"alpha.desktop", "beta.desktop", "zeta.desktop"}));

        // Encoding and decoding must give back an equal roster.
        const auto decoded = AppRoster::decodeRoster(AppRoster::encodeRoster(roster));
        QVERIFY(decoded);
        QCOMPARE(*decoded, roster);
    }

    void theInstalledScanIsKeptForTheProcess()
    {
        const std::vector<Entry> before = AppRoster::installedNotRunning({});
        // The new entry is written after the scan was kept, so it must not appear.
        writeFile(folders_.home() + "/applications/late.desktop", desktopEntry("Late", ""));
        QCOMPARE(AppRoster::installedNotRunning({}), before);
        // An unknown id is ignored, and only beta is removed.
        QCOMPARE(idsOf(AppRoster::installedNotRunning({"beta.desktop", "nothing"})),
                 (QStringList {"alpha.desktop", "org.example.Editor.desktop", "zeta.desktop"}));
    }
};

QTEST_MAIN(AppRosterTest)
#include "app_roster_test.moc"
