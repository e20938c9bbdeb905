#include "app/screen_window_hooks.h"

#include "app/testing/coordinator_rig.h"
#include "app/testing/fake_shell.h"
#include "base/testing/temporary_home.h"

#include <QSignalSpy>
#include <QTest>

using namespace ryn;

// The remote-screen windows' hooks as the application carries them out.
class ScreenWindowHooksTest : public QObject {
    Q_OBJECT

    test::TemporaryHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }

    // Each window counts among the open remote screens; the count never goes below nothing.
    void windowsAreCounted()
    {
        test::CoordinatorRig rig;
        test::FakeShell shell;
        ScreenWindowHooks hooks(*rig, shell);
        QSignalSpy counted(rig.coordinator.get(), &Coordinator::soManHinhDangXemChanged);
        hooks.screenOpened();
        hooks.screenOpened();
        QCOMPARE(rig->soManHinhDangXem(), 2);
        hooks.screenClosed();
        hooks.screenClosed();
        hooks.screenClosed();
        QCOMPARE(rig->soManHinhDangXem(), 0);
        QCOMPARE(counted.count(), 4);
    }

    // A host that ended the session is a notice naming the machine; whether a window is open is
    // the shell's to show.
    void kickedAndPolicy()
    {
        test::CoordinatorRig rig;
        test::FakeShell shell;
        ScreenWindowHooks hooks(*rig, shell);
        hooks.showKicked(QStringLiteral("Mac mini nhà"));
        QCOMPARE(rig.toasts->shown.names(), QStringList{"kicked Mac mini nhà"});
        hooks.becomeRegular();
        hooks.activate();
        hooks.becomeAccessory();
        QCOMPARE(shell.calls.names(), (QStringList{"regular", "accessory"}));
    }
};

QTEST_GUILESS_MAIN(ScreenWindowHooksTest)
#include "screen_window_hooks_test.moc"
