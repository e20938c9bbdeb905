#include "app/screen_window_hooks.h"

#include "app/activation_policy.h"
#include "app/testing/coordinator_rig.h"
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
        ActivationPolicy policy;
        ScreenWindowHooks hooks(*rig, policy);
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

    // A host that ended the session is a notice naming the machine; an open window makes the
    // application a regular one until the windows ask for an accessory again.
    void kickedAndPolicy()
    {
        test::CoordinatorRig rig;
        ActivationPolicy policy;
        ScreenWindowHooks hooks(*rig, policy);
        QSignalSpy changed(&policy, &ActivationPolicy::policyChanged);
        hooks.showKicked(QStringLiteral("Mac mini nhà"));
        QCOMPARE(rig.toasts->shown.names(), QStringList{"kicked Mac mini nhà"});
        hooks.becomeRegular();
        QVERIFY(policy.isRegular());
        hooks.activate();
        hooks.becomeAccessory();
        QCOMPARE(policy.policy(), ActivationPolicy::Policy::accessory);
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_MAIN(ScreenWindowHooksTest)
#include "screen_window_hooks_test.moc"
