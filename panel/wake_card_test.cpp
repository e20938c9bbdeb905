/*
 * Checks that the wake card's grant button runs the bundled helper through sudo and that the
 * card's header follows the result. A fake runner answers the power manager's "check" command from
 * a flag. That flag turns true only when the expected non-interactive sudo call of the helper
 * arrives. The card is built from inline QML with the manager and the host's settings, and its
 * header subtitle is compared against the looked-up texts before and after the click.
 */
#include "panel/panel.h"
#include "panel/testing/panel_fixture.h"
#include "panel/testing/settings_fixture.h"
#include "power/testing/power_rig.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

using namespace ryn;

// The wake card on the host's real power manager, whose system tools are a fake runner.
class WakeCardTest : public QObject {
    Q_OBJECT

private slots:
    void grantStartsTheGrant()
    {
        test::PanelFixture fixture;
        test::SettingsFixture settings;
        test::PowerRig rig;
        bool granted = false;
        // The check fails (exit code 1) until `granted` is set, which is what makes the manager
        // report that it needs authorization.
        rig.answers[QStringLiteral("check")] = [&](const QStringList&) { return CommandResult{granted ? 0 : 1, {}}; };
        HostPowerManager& manager = rig.make();
        manager.setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(manager.needsAuthorization(), 30000);
        settings.host()->powerManager = &manager;

        QQmlEngine engine;
        Panel::prepare(engine);
        QQmlComponent component(&engine);
        component.setData("import Ryn.Panel\nWakeCard { width: 372 }", QUrl());
        std::unique_ptr<QObject> card(component.createWithInitialProperties(
            {{QStringLiteral("power"), QVariant::fromValue<QObject*>(&manager)},
             {QStringLiteral("host"), QVariant::fromValue<QObject*>(settings.host())}}));
        QVERIFY2(card, qPrintable(component.errorString()));
        auto* header = card->findChild<QQuickItem*>(QStringLiteral("wakeHeader"));
        // The manager should be waiting for the grant, so the header shows the needsAuth text.
        QCOMPARE(header->property("subtitle").toString(), fixture.texts().text(QStringLiteral("wake.needsAuth")));

        rig.answers[QStringLiteral("/usr/bin/sudo")] = [&](const QStringList& command) {
            // Only `sudo -n -- <bundled helper>` counts as the grant; any other sudo call succeeds
            // without granting.
            if (command.mid(0, 4) == QStringList{"/usr/bin/sudo", "-n", "--", test::PowerRig::bundledHelper})
                granted = true;
            return CommandResult{0, {}};
        };
        auto* grant = card->findChild<QQuickItem*>(QStringLiteral("grantButton"));
        QVERIFY(grant);
        QVERIFY(QMetaObject::invokeMethod(grant, "clicked"));
        QTRY_VERIFY_WITH_TIMEOUT(!manager.needsAuthorization(), 30000);
        QVERIFY(granted);
        // Only the first five characters are compared, because the rest of the "every" text is
        // filled in with the interval and the next wake time.
        QTRY_COMPARE_WITH_TIMEOUT(header->property("subtitle").toString().left(5),
                                  fixture.texts().text(QStringLiteral("wake.every")).left(5), 30000);
    }
};

QTEST_MAIN(WakeCardTest)
#include "wake_card_test.moc"
