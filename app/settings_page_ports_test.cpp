#include "app/host_panel_port.h"
#include "app/permissions_panel_port.h"
#include "app/testing/coordinator_rig.h"
#include "app/updates_panel_port.h"
#include "base/stream_log.h"
#include "base/testing/temporary_home.h"
#include "base/user_defaults.h"
#include "platform/x11/quyen_he_thong.h"

#include <QFileInfo>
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
        QStringList opened;
        HostPanelPort port(*rig, FileRevealer(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                                             QStringLiteral("no bus")),
                                              [&](const QString& folder) { opened << folder; }));
        QCOMPARE(port.power(), static_cast<QObject*>(&rig->power()));
        QVERIFY(port.allowsDirectLAN());
        QSignalSpy changed(&port, &HostOptions::allowsDirectLANChanged);
        port.setAllowsDirectLAN(false);
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY(!rig->stream().allowsDirectLAN());
        QCOMPARE(port.defaultRelayHost(), QStringLiteral("127.0.0.1:8765"));
        port.revealLog();
        QCOMPARE(opened, QStringList{QFileInfo(streamLogFile()).absolutePath()});
        QDBusConnection::disconnectFromBus(QStringLiteral("no bus"));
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
};

QTEST_MAIN(SettingsPagePortsTest)
#include "settings_page_ports_test.moc"
