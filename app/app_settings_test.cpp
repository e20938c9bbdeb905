/*
 * Runs AppSettings and ActivationPolicy against a virtual X server, using the standard user
 * defaults, a real autostart entry wrapped to count calls, and a live global hot key. The policy,
 * the hot key object and the login item outlive single tests. init therefore clears every settings
 * key and the autostart folder and sets the policy back to accessory, so that each test starts as
 * a fresh account. The tests cover the detail level's fallback and how it is kept across starts,
 * the dock switch, hot key registration against a competing grab, launch at login including a
 * refused write, and the task bar states of a followed window.
 */
#include "app/app_settings.h"

#include "app/activation_policy.h"
#include "app/autostart_entry.h"
#include "app/testing/desktop_test_main.h"
#include "base/testing/temporary_stream_log.h"
#include "base/user_defaults.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/x11/ewmh.h"
#include "platform/x11/test_window.h"
#include "platform/x11/window_control.h"
#include "protocol/store/l10n.h"

#include <QDir>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace ryn;

namespace {

using Detail = AppSettings::Detail;
using Combo = GlobalHotkey::Combo;

// The real autostart entry, counting what is asked of it.
class CountingLoginItem final : public LoginItem {
public:
    explicit CountingLoginItem(QString program = {}) : entry_(std::move(program)) {}

    bool isEnabled() const override { return entry_.isEnabled(); }
    std::optional<QString> enable() override
    {
        // Counted before the call is made, so an enable that fails still counts once.
        ++enables;
        return entry_.enable();
    }
    std::optional<QString> disable() override
    {
        ++disables;
        return entry_.disable();
    }

    int enables = 0;
    int disables = 0;

private:
    AutostartEntry entry_;
};

QString autostartFolder()
{
    // The tests delete this folder, or replace it with a plain file to make writing the entry
    // fail.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

int linesContaining(const QString& text)
{
    // Counts matches in the whole log. Tests therefore compare against a count taken before the
    // action, not against an absolute number.
    return int(test::TemporaryStreamLog::contents().count(text));
}

} // namespace

// Registers the optional types so they can be used as columns in the data-driven tests.
Q_DECLARE_METATYPE(std::optional<ryn::GlobalHotkey::Combo>)
Q_DECLARE_METATYPE(std::optional<ryn::AppSettings::Detail>)

class AppSettingsTest : public QObject {
    Q_OBJECT

    XvfbSession& xvfb_;
    // These are the shared standard defaults, not a temporary file, which is why init removes each
    // key these tests touch.
    UserDefaults& defaults_ = UserDefaults::standard();
    ActivationPolicy policy_;
    GlobalHotkey hotkeys_;
    // The counters are reset by init. The hot key stays as the last AppSettings left it until the
    // next one registers its stored value.
    CountingLoginItem loginItem_;

    std::unique_ptr<AppSettings> makeSettings()
    {
        // Each call reads the defaults and the login item's state afresh, as a new start of the
        // program would.
        return std::make_unique<AppSettings>(defaults_, loginItem_, hotkeys_, policy_);
    }

public:
    explicit AppSettingsTest(XvfbSession& xvfb) : xvfb_(xvfb) {}

private slots:
    void init()
    {
        for (const QString& key : {AppSettings::detailKey, AppSettings::detailMigratedKey, AppSettings::showInDockKey,
                                   AppSettings::hotkeyKey, AppSettings::wakeScheduleKey})
            defaults_.remove(key);
        QDir(autostartFolder()).removeRecursively();
        // removeRecursively clears a folder, while QFile::remove clears the plain file that
        // aRefusedLoginItem leaves in its place.
        QFile::remove(autostartFolder());
        loginItem_.enables = loginItem_.disables = 0;
        // Without this, a test that made the policy regular would leave the next test starting as
        // regular.
        policy_.setPolicy(ActivationPolicy::Policy::accessory);
    }

    void cleanup()
    {
        // The log is printed only when a test fails, so passing runs stay quiet.
        if (QTest::currentTestFailed())
            qWarning().noquote() << test::TemporaryStreamLog::contents();
    }

    void detailLevel_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("migrated");
        QTest::addColumn<QVariant>("wakeSchedule");
        QTest::addColumn<Detail>("detail");
        const QVariant none;
        QTest::newRow("fresh account") << none << none << none << Detail::simple;
        QTest::newRow("wake schedule set once, even off") << none << none << QVariant(false) << Detail::detailed;
        // The mark alone, with no stored level, means an earlier start already chose, so the
        // fallback gives detailed.
        QTest::newRow("an earlier start's mark, no level") << none << QVariant(true) << none << Detail::detailed;
        // A false mark counts as absent. With no wake schedule either, the fallback gives simple.
        QTest::newRow("migrated false, nothing else") << none << QVariant(false) << none << Detail::simple;
        // A valid stored level takes priority over both fallback signals.
        QTest::newRow("simple") << QVariant("simple") << QVariant(true) << QVariant(true) << Detail::simple;
        QTest::newRow("detailed") << QVariant("detailed") << none << none << Detail::detailed;
        // Letter case matters here. "Detailed" is unknown, and with no mark and no schedule it
        // falls back to simple; "SIMPLE" with the mark set falls back to detailed.
        QTest::newRow("another letter case") << QVariant("Detailed") << none << none << Detail::simple;
        QTest::newRow("another letter case, migrated") << QVariant("SIMPLE") << QVariant(true) << none
                                                       << Detail::detailed;
        // A non-string value is not parsed, so it goes straight to the fallback.
        QTest::newRow("a number") << QVariant(7) << none << none << Detail::simple;
    }

    // The level of detail, with its fallback for accounts from before it existed; the level found
    // is written, with the migration mark.
    void detailLevel()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, migrated);
        QFETCH(QVariant, wakeSchedule);
        if (stored.isValid())
            defaults_.setValue(AppSettings::detailKey, stored);
        if (migrated.isValid())
            defaults_.setValue(AppSettings::detailMigratedKey, migrated);
        if (wakeSchedule.isValid())
            defaults_.setValue(AppSettings::wakeScheduleKey, wakeSchedule);
        const auto settings = makeSettings();
        QTEST(settings->detail(), "detail");
        // Whatever level was found, construction leaves both the mark and the level's raw text in
        // the defaults.
        QVERIFY(defaults_.boolValue(AppSettings::detailMigratedKey));
        QCOMPARE(defaults_.value(AppSettings::detailKey), QVariant(AppSettings::rawValue(settings->detail())));
    }

    void levelKeptAcrossStarts_data()
    {
        QTest::addColumn<QVariant>("wakeSchedule");
        QTest::addColumn<std::optional<Detail>>("chosen");
        QTest::addColumn<Detail>("detail");
        QTest::newRow("fresh account, nothing chosen") << QVariant() << std::optional<Detail>() << Detail::simple;
        QTest::newRow("wake schedule set once") << QVariant(false) << std::optional<Detail>() << Detail::detailed;
        QTest::newRow("detailed chosen") << QVariant() << std::optional(Detail::detailed) << Detail::detailed;
        QTest::newRow("simple chosen after the wake schedule") << QVariant(true) << std::optional(Detail::simple)
                                                               << Detail::simple;
    }

    // The level a person had at one start, chosen or found, is the one every later start shows:
    // each start reads the settings file the one before left on disk.
    void levelKeptAcrossStarts()
    {
        QFETCH(QVariant, wakeSchedule);
        QFETCH(std::optional<Detail>, chosen);
        QFETCH(Detail, detail);
        // Each row gets a private file, so the three starts share only what each one leaves on
        // disk.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("Ryn.conf"));
        for (int start = 1; start <= 3; ++start) {
            UserDefaults store(file);
            // Only the first start sees the wake schedule and the choice; later starts find just
            // the written level and the mark. In the last row, start 1 falls back to detailed from
            // the schedule, then setDetail(simple) overwrites that. Starts 2 and 3 then read
            // "simple" directly, before any fallback is tried.
            if (start == 1 && wakeSchedule.isValid())
                store.setValue(AppSettings::wakeScheduleKey, wakeSchedule);
            AppSettings settings(store, loginItem_, hotkeys_, policy_);
            if (start == 1 && chosen)
                settings.setDetail(*chosen);
            QVERIFY2(settings.detail() == detail, qPrintable(QStringLiteral("start %1").arg(start)));
        }
    }

    // A fresh account: simple, no dock, no hot key registered, the empty hot key written.
    void freshAccount()
    {
        const auto settings = makeSettings();
        QCOMPARE(settings->detail(), Detail::simple);
        QVERIFY(!settings->showInDock());
        QVERIFY(!settings->launchAtLogin());
        QVERIFY(!settings->hotkey());
        QVERIFY(!hotkeys_.registered());
        // The constructor writes an empty string even when no hot key is stored, so the key exists
        // afterwards.
        QCOMPARE(defaults_.value(AppSettings::hotkeyKey), QVariant(QString()));
        // title looks up "settings.detail." followed by the level's raw value.
        QCOMPARE(AppSettings::title(Detail::detailed), L10n::shared().t(QStringLiteral("settings.detail.detailed")));
    }

    // Every write of the level reaches the defaults; observers hear only of a change.
    void writingTheSameDetail()
    {
        const auto settings = makeSettings();
        QSignalSpy changed(settings.get(), &AppSettings::detailChanged);
        // simple is already the value from construction, yet it is still written, and the spy
        // stays at zero.
        settings->setDetail(Detail::simple);
        QCOMPARE(defaults_.value(AppSettings::detailKey), QVariant("simple"));
        QCOMPARE(changed.count(), 0);
        settings->setDetail(Detail::detailed);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(defaults_.value(AppSettings::detailKey), QVariant("detailed"));
    }

    // The same value writes nothing and leaves the policy as another part set it; a change is
    // written and applied.
    void showInDock()
    {
        const auto settings = makeSettings();
        // With the switch off, applying the policy sets accessory.
        settings->applyDockPolicy();
        QVERIFY(!policy_.isRegular());
        policy_.setPolicy(ActivationPolicy::Policy::regular);
        // Another part has made the policy regular. Writing the unchanged false returns before
        // writing or applying anything, so the key stays absent and the policy stays regular.
        settings->setShowInDock(false);
        QVERIFY(!defaults_.contains(AppSettings::showInDockKey));
        QVERIFY(policy_.isRegular());

        settings->setShowInDock(true);
        QCOMPARE(defaults_.value(AppSettings::showInDockKey).toBool(), true);
        settings->setShowInDock(false);
        QVERIFY(!policy_.isRegular());
        QCOMPARE(defaults_.value(AppSettings::showInDockKey).toBool(), false);
        // A new instance reads the stored false back from the defaults.
        QCOMPARE(makeSettings()->showInDock(), false);
    }

    void storedHotkey_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<std::optional<Combo>>("hotkey");
        QTest::addColumn<QString>("written");
        QTest::newRow("ctrl-opt-x") << QVariant("ctrl-opt-x") << std::optional(Combo::ctrlOptX) << "ctrl-opt-x";
        // Letter case matters for combinations too, and any unknown text reads as none.
        QTest::newRow("another letter case") << QVariant("CTRL-OPT-M") << std::optional<Combo>() << "";
        QTest::newRow("empty") << QVariant("") << std::optional<Combo>() << "";
        QTest::newRow("garbage") << QVariant("ctrl-opt-q") << std::optional<Combo>() << "";
    }

    // The stored hot key is registered at creation; an unknown one is none, written back empty.
    void storedHotkey()
    {
        QFETCH(QVariant, stored);
        QFETCH(std::optional<Combo>, hotkey);
        defaults_.setValue(AppSettings::hotkeyKey, stored);
        const auto settings = makeSettings();
        QCOMPARE(settings->hotkey(), hotkey);
        QCOMPARE(hotkeys_.registered(), hotkey);
        // Construction writes back an empty string for any unknown value, replacing the stored
        // text.
        QTEST(defaults_.string(AppSettings::hotkeyKey), "written");
    }

    // Writing the same hot key registers it again: one that another client held at the first
    // write works once that client has let it go.
    void theSameHotkeyRegistersAgain()
    {
        // The session's own X connection stands in for another client; its grab makes the
        // application's registration below fail.
        Display* other = xvfb_.display().raw();
        const KeyCode m = XKeysymToKeycode(other, XK_m);
        // Alt is the first extra modifier of the server's default keymap.
        {
            XErrorTrap trap(xvfb_.display());
            // Holding Ctrl+Alt+M on the root window first makes the application's own grab of the
            // same combination fail.
            XGrabKey(other, m, ControlMask | Mod1Mask, xvfb_.display().root(), False, GrabModeAsync, GrabModeAsync);
            QCOMPARE(trap.errorCode(), 0);
        }
        const auto settings = makeSettings();
        QSignalSpy changed(settings.get(), &AppSettings::hotkeyChanged);
        // The first write finds the combination held, so nothing is registered, although the value
        // changes and the signal is sent once.
        settings->setHotkey(Combo::ctrlOptM);
        QVERIFY(!hotkeys_.registered());
        XUngrabKey(other, m, ControlMask | Mod1Mask, xvfb_.display().root());
        // XSync makes sure the ungrab has reached the server before the second write tries again.
        XSync(other, False);
        // The same combination is written again. Registration now succeeds, and because the value
        // did not change, the signal count stays at one.
        settings->setHotkey(Combo::ctrlOptM);
        QCOMPARE(hotkeys_.registered(), Combo::ctrlOptM);
        QCOMPARE(changed.count(), 1);

        int triggers = 0;
        hotkeys_.onTrigger = [&triggers] { ++triggers; };
        // XTest presses the keys and then releases them in reverse order, as a person typing the
        // combination would; the grabbed key press reaches the application.
        for (const KeySym key : {XK_Control_L, XK_Alt_L, XK_m})
            XTestFakeKeyEvent(other, XKeysymToKeycode(other, key), True, CurrentTime);
        for (const KeySym key : {XK_m, XK_Alt_L, XK_Control_L})
            XTestFakeKeyEvent(other, XKeysymToKeycode(other, key), False, CurrentTime);
        XSync(other, False);
        QTRY_COMPARE(triggers, 1);
        hotkeys_.onTrigger = nullptr;
        // Clearing the hot key unregisters it and writes the empty string.
        settings->setHotkey(std::nullopt);
        QVERIFY(!hotkeys_.registered());
        QCOMPARE(defaults_.string(AppSettings::hotkeyKey), QString());
    }

    // On writes the autostart entry, which starts this very program, even from a path with blanks
    // and quotes; off removes it. Each change goes to the system once; the same value does nothing.
    void launchAtLogin()
    {
        // Spaces, double quotes and an apostrophe check that the entry's command line reads back
        // as exactly one argument.
        const QString program = QStringLiteral("/opt/My \"Remote\" Apps/ryn's");
        CountingLoginItem item(program);
        AppSettings settings(defaults_, item, hotkeys_, policy_);
        QVERIFY(!settings.launchAtLogin());
        settings.setLaunchAtLogin(true);
        QVERIFY(settings.launchAtLogin());
        const auto entry = DesktopEntry::load(AutostartEntry::path(), QStringLiteral("ryn.desktop"));
        QVERIFY(entry);
        QCOMPARE(entry->arguments, QStringList{program});
        QCOMPARE(entry->name, QStringLiteral("Ryn"));
        QVERIFY(QFileInfo(entry->icon).isFile());
        // A second true is no change, so enable ran only once.
        settings.setLaunchAtLogin(true);
        QCOMPARE(item.enables, 1);
        // A new start reads the state from the system.
        QVERIFY(AppSettings(defaults_, item, hotkeys_, policy_).launchAtLogin());

        settings.setLaunchAtLogin(false);
        QVERIFY(!QFile::exists(AutostartEntry::path()));
        QCOMPARE(item.disables, 1);
    }

    void handWrittenEntries_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("enabled");
        // Only the well-formed entry with an Exec line counts as enabled. A hidden entry,
        // arbitrary bytes, or an entry with no Exec line all read as off.
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nName=Ryn\nExec=ryn\nHidden=true\n")
                                << false;
        QTest::newRow("garbage") << QByteArray("\x01\x02 not an entry \xff") << false;
        QTest::newRow("no exec") << QByteArray("[Desktop Entry]\nType=Application\nName=Ryn\n") << false;
        QTest::newRow("valid") << QByteArray("[Desktop Entry]\nType=Application\nName=Ryn\nExec=/usr/bin/ryn\n") << true;
    }

    void handWrittenEntries()
    {
        QFETCH(QByteArray, contents);
        // The entry is written by hand, not through AutostartEntry, so only the reading side is
        // checked.
        QVERIFY(QDir().mkpath(autostartFolder()));
        QFile file(AutostartEntry::path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        QTEST(makeSettings()->launchAtLogin(), "enabled");
    }

    // The autostart folder is a file: the entry cannot be written. One log line, the switch goes
    // back off, and the item is let go of once.
    void aRefusedLoginItem()
    {
        // A plain file where the autostart folder should be makes the entry impossible to write.
        QFile blocker(autostartFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto settings = makeSettings();
        QSignalSpy changed(settings.get(), &AppSettings::launchAtLoginChanged);
        const QString line = QString::fromUtf8("mở khi đăng nhập: đặt không được — ");
        const int before = linesContaining(line);
        // Trace: the value flips to true and the signal is sent (1). enable fails and the failure
        // is logged. setLaunchAtLogin(false) then flips the value back and sends the signal again
        // (2), and its apply calls disable once.
        settings->setLaunchAtLogin(true);
        QVERIFY(!settings->launchAtLogin());
        QCOMPARE(linesContaining(line) - before, 1);
        QCOMPARE(loginItem_.enables, 1);
        QCOMPARE(loginItem_.disables, 1);
        QCOMPARE(changed.count(), 2);
    }

    // Bringing Ryn forward activates its window that was active last, after another application's
    // window took the focus; with the dock setting on, applying the policy does so too.
    void activateBringsBackTheLastActiveWindow()
    {
        QRasterWindow ryn;
        ryn.resize(200, 100);
        ryn.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ryn));
        ryn.requestActivate();
        // Ryn's window must become the focus window so that the policy records it as the last
        // active one.
        QVERIFY(QTest::qWaitForWindowActive(&ryn));

        Ewmh ewmh(xvfb_.display());
        TestWindow other(xvfb_.display(), TestWindow::Spec {});
        QVERIFY(other.show());
        // Activates the other client's window through the window manager; the call is expected to
        // return 0.
        QCOMPARE(WindowControl(ewmh).activate(other.id()), 0);
        QTRY_VERIFY(!ryn.isActive());

        // lastActive_ still points to ryn. Focus moving to a foreign window reports a null focus
        // window, and the policy ignores it.
        policy_.activate();
        QTRY_VERIFY(ryn.isActive());

        QCOMPARE(WindowControl(ewmh).activate(other.id()), 0);
        QTRY_VERIFY(!ryn.isActive());
        const auto settings = makeSettings();
        // Turning the switch on runs applyDockPolicy, which sets the policy to regular and then
        // activates the last window.
        settings->setShowInDock(true);
        QVERIFY(policy_.isRegular());
        QTRY_VERIFY(ryn.isActive());
    }

    // The panel stays out of the task bar and the pager while Ryn is an accessory, also after it
    // was hidden and shown again, and joins them while it is a regular application.
    void taskBarFollowsThePolicy()
    {
        QRasterWindow panel;
        panel.resize(200, 100);
        // The panel is followed before it has a native window, so apply is skipped here and its
        // first Show sets the states.
        policy_.follow(panel);
        Ewmh ewmh(xvfb_.display());
        const auto skips = [&] {
            const auto window = static_cast<XWindow>(panel.winId());
            return std::pair(ewmh.hasState(window, "_NET_WM_STATE_SKIP_TASKBAR"),
                             ewmh.hasState(window, "_NET_WM_STATE_SKIP_PAGER"));
        };
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The policy is accessory from init, so both skip states end up set.
        QTRY_COMPARE(skips(), std::pair(true, true));

        // A policy change applies at once to every followed window that already has a handle.
        policy_.setPolicy(ActivationPolicy::Policy::regular);
        QTRY_COMPARE(skips(), std::pair(false, false));
        panel.hide();
        // No change is expected while the panel stays regular, so there is nothing to wait for;
        // fixed pauses give the window manager time to act before the check.
        QTest::qWait(200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTest::qWait(300);
        QCOMPARE(skips(), std::pair(false, false));

        policy_.setPolicy(ActivationPolicy::Policy::accessory);
        QTRY_COMPARE(skips(), std::pair(true, true));
        panel.hide();
        QTest::qWait(200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // While the policy is accessory, the Show event sets both states again on the newly mapped
        // window.
        QTRY_COMPARE(skips(), std::pair(true, true));
        QVERIFY(!ActivationPolicy::dockIconSupported());
    }
};

RYN_DESKTOP_TEST_MAIN(AppSettingsTest, true)
#include "app_settings_test.moc"
