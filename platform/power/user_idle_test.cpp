/*
 * Tests xIdleSeconds against an Xvfb server that the test starts itself. One test checks that a
 * synthetic key press resets the idle time, and another checks that an unreachable display gives
 * no value.
 */
#include "platform/power/user_idle.h"

#include "platform/x11/xvfb_session.h"

#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace ryn;

class UserIdleTest : public QObject {
    Q_OBJECT

    XvfbSession xvfb_;

private slots:
    void initTestCase() { QVERIFY(xvfb_.start()); }

    void keyPressResetsIdleTime()
    {
        // This waits, up to 10 s, until at least a second of idleness has built up. The later
        // check for under 1.0 can then only pass if the key press reset it.
        QTRY_VERIFY_WITH_TIMEOUT(xIdleSeconds().value_or(0) >= 1.0, 10000);
        Display* display = xvfb_.display().raw();
        const KeyCode key = XKeysymToKeycode(display, XK_Shift_L);
        XTestFakeKeyEvent(display, key, True, 0);
        XTestFakeKeyEvent(display, key, False, 0);
        // XSync makes sure the server has handled both fake events before the idle time is
        // queried.
        XSync(display, False);
        const std::optional<double> idle = xIdleSeconds();
        QVERIFY(idle.has_value());
        QVERIFY2(*idle < 1.0, qPrintable(QString::number(*idle)));
    }

    void noDisplayNoIdleTime() { QVERIFY(!xIdleSeconds(":ryn-none").has_value()); }
};

QTEST_GUILESS_MAIN(UserIdleTest)
#include "user_idle_test.moc"
