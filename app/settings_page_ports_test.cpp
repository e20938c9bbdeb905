#include "app/host_panel_port.h"
#include "app/permissions_panel_port.h"
#include "app/shortcut_catalog_port.h"
#include "app/testing/coordinator_rig.h"
#include "app/updates_panel_port.h"
#include "base/stream_log.h"
#include "base/testing/temporary_home.h"
#include "base/user_defaults.h"
#include "platform/x11/quyen_he_thong.h"
#include "viewer/window/shortcut_settings.h"

#include <QSignalSpy>
#include <QTest>

using namespace ryn;
using test::CoordinatorRig;

// The settings page's ports on the application's real objects.
class SettingsPagePortsTest : public QObject {
    Q_OBJECT

    test::TemporaryHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }
    void cleanup() { QuyenHeThong::setBuildIdentity(std::nullopt); }

    void hostOptionsAreTheCoordinators()
    {
        CoordinatorRig rig;
        HostPanelPort port(*rig, rig.tools);
        QCOMPARE(port.power(), static_cast<QObject*>(&rig->power()));
        QVERIFY(port.allowsDirectLAN());
        QSignalSpy changed(&port, &HostOptions::allowsDirectLANChanged);
        port.setAllowsDirectLAN(false);
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY(!rig->stream().allowsDirectLAN());
        QCOMPARE(port.defaultRelayHost(), QStringLiteral("127.0.0.1:8765"));
    }

    // The log file goes to the desktop's handler as one argument; where no handler opens it, the
    // page is given its path, until an open works.
    void theLogOpensOrShowsWhereItIs()
    {
        CoordinatorRig rig;
        HostPanelPort port(*rig, rig.tools);
        QSignalSpy unopened(&port, &HostOptions::unopenedLogChanged);
        rig.tools.setResponder([](const QStringList&) { return CommandResult{3, QStringLiteral("no method available")}; });
        port.openLog();
        QTRY_COMPARE(port.unopenedLog(), streamLogFile());
        QCOMPARE(rig.tools.commands(), (QList<QStringList>{{QStringLiteral("/usr/bin/xdg-open"), streamLogFile()}}));
        rig.tools.setResponder([](const QStringList&) { return CommandResult{0, QString()}; });
        port.openLog();
        QCOMPARE(port.unopenedLog(), QString());
        QTest::qWait(50);
        QCOMPARE(port.unopenedLog(), QString());
        QCOMPARE(unopened.count(), 2);
    }

    void theLogIsToldFromThePress_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("unopened");
        QTest::newRow("no program opens it") << 4 << streamLogFile();
        QTest::newRow("a program shows it") << 0 << QString();
    }

    // The press tells where the log is at once, while the handler looks for a program; a second
    // press then starts nothing more. The note goes when the handler ends, or after a moment when
    // it goes on showing the log.
    void theLogIsToldFromThePress()
    {
        QFETCH(int, status);
        QFETCH(QString, unopened);
        CoordinatorRig rig;
        HostPanelPort port(*rig, rig.tools, nullptr, std::chrono::milliseconds(300));
        rig.tools.setResponder([status](const QStringList&) { return CommandResult{status, QString()}; });
        rig.tools.holdWhen([](const QStringList&) { return true; });
        port.openLog();
        QCOMPARE(port.openingLog(), streamLogFile());
        QCOMPARE(port.unopenedLog(), QString());
        port.openLog();
        QVERIFY(rig.tools.waitForHeld(1));
        QCOMPARE(rig.tools.commands().size(), 1);
        rig.tools.release();
        QTRY_COMPARE(port.openingLog(), QString());
        QTRY_COMPARE(port.unopenedLog(), unopened);

        // A handler that goes on showing the log.
        rig.tools.holdWhen([](const QStringList&) { return true; });
        port.openLog();
        QCOMPARE(port.openingLog(), streamLogFile());
        QCOMPARE(port.unopenedLog(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(port.openingLog(), QString(), 3000);
        QCOMPARE(port.unopenedLog(), QString());
        rig.tools.release();
    }

    void updatesAreTheCheckers()
    {
        CoordinatorRig rig;
        UpdatesPanelPort port(rig->updates());
        QCOMPARE(port.isSupported(), rig->updates().isSupported());
        QCOMPARE(port.currentVersion(), UpdateChecker::currentVersion());
    }

    // The button offers to open the settings only where this very build asked before.
    void askedByThisBuild()
    {
        QuyenHeThong::setBuildIdentity(QStringLiteral("this-build"));
        UserDefaults::standard().remove(QStringLiteral("ryndo.quyen.daHoi"));
        PermissionsPanelPort port(QuyenHeThong::shared());
        QVERIFY(!port.askedByThisBuild(false));
        QuyenHeThong::markAsked(false);
        QVERIFY(port.askedByThisBuild(false));
        QVERIFY(!port.askedByThisBuild(true));
        QuyenHeThong::setBuildIdentity(QStringLiteral("another-build"));
        QVERIFY(!port.askedByThisBuild(false));
    }

    // The page counts and hides the window's own catalogue; a stored name it does not know stays
    // stored and counts for nothing.
    void shortcutsAreTheWindowsCatalogue()
    {
        UserDefaults defaults(home_.path("shortcuts.plist"));
        defaults.setValue(ShortcutSettings::storedKey, QStringList{QStringLiteral("sc.gone")});
        ShortcutSettings settings(defaults);
        ShortcutCatalogPort port(settings);
        QCOMPARE(port.totalCount(), 29);
        QCOMPARE(port.shownCount(), 29);
        const QVariantList groups = port.groups();
        QCOMPARE(groups.size(), 5);
        int items = 0;
        QStringList unavailable;
        for (const QVariant& group : groups) {
            for (const QVariant& item : group.toMap().value(QStringLiteral("items")).toList()) {
                ++items;
                if (!item.toMap().value(QStringLiteral("available")).toBool())
                    unavailable << item.toMap().value(QStringLiteral("nameKey")).toString();
            }
        }
        QCOMPARE(items, 29);
        // What the window's tiles say they cannot do, the page says too.
        QCOMPARE(unavailable, (QStringList{"sc.missionControl", "sc.appWindows", "sc.spotlight", "sc.launchpad"}));

        const QString first = groups.first().toMap().value(QStringLiteral("items")).toList().first().toMap().value(
            QStringLiteral("nameKey")).toString();
        QSignalSpy changed(&port, &ShortcutCatalog::disabledChanged);
        port.setEnabled(first, false);
        QCOMPARE(port.shownCount(), 28);
        QStringList hidden{first, QStringLiteral("sc.gone")};
        hidden.sort();
        QCOMPARE(port.disabled(), hidden);
        QCOMPARE(changed.count(), 1);
        port.setEnabled(QStringLiteral("sc.unknown"), false);
        QCOMPARE(port.shownCount(), 28);
        port.reset();
        QCOMPARE(port.shownCount(), 29);
        QVERIFY(port.disabled().isEmpty());
    }
};

QTEST_MAIN(SettingsPagePortsTest)
#include "settings_page_ports_test.moc"
