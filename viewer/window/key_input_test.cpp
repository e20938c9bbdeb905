#include "viewer/window/key_input.h"

#include "platform/x11/input_injector.h"
#include "platform/x11/xclip.h"
#include "viewer/window/remote_screen_model.h"
#include "viewer/window/screen_window.h"
#include "viewer/window/stream_video_view.h"
#include "viewer/window/testing/received_input.h"
#include "viewer/window/testing/window_rig.h"
#include "viewer/window/testing/window_test_main.h"

#include <QInputMethodEvent>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace ryn;
using test::ReceivedInput;

namespace {

constexpr int waitMs = 20000;
// The X server's own repeat of a held key starts this long after the press (the most X allows):
// on a loaded machine the default 660 ms can pass between a test's press and its release, and
// the presses the server adds would not be the test's.
constexpr unsigned serverRepeatDelayMs = 65535;
constexpr unsigned serverRepeatIntervalMs = 40;
// X's repeat where a test holds a key to see it: quick, so that it repeats many times.
constexpr unsigned heldRepeatDelayMs = 50;
constexpr unsigned heldRepeatIntervalMs = 10;

} // namespace

// The keyboard as X delivers it to a remote-screen window, pressed through XTEST on a private X
// server with a window manager, and what a test host hears of it.
class KeyInputTest : public QObject {
    Q_OBJECT

public:
    explicit KeyInputTest(XvfbSession& xvfb) : xvfb_(xvfb) {}

private:
    XvfbSession& xvfb_;
    std::unique_ptr<test::WindowRig> rig_;
    std::unique_ptr<InputInjector> keyboard_;
    ScreenWindow* window_ = nullptr;
    qsizetype seen_ = 0;

    // Presses and lets go of keys by their codes, in order: a positive code goes down, its
    // complement up.
    void play(const QList<int>& strokes)
    {
        for (const int stroke : strokes)
            QVERIFY(keyboard_->key(quint16(stroke >= 0 ? stroke : ~stroke), stroke >= 0));
    }

    // The keyboard's events the host heard since the last call (the pointer resting over the
    // window may add moves, which are left out).
    QStringList keysSince()
    {
        const QStringList all = ReceivedInput::events(rig_->host());
        QStringList keys;
        for (const QString& event : all.mid(seen_)) {
            if (!event.startsWith(QStringLiteral("move")))
                keys << event;
        }
        return keys;
    }

    // Waits until the host heard `count` more keyboard events than before (or the wait ran out)
    // and returns them.
    QStringList heard(qsizetype count)
    {
        if (QTest::qWaitFor([&] { return keysSince().size() >= count; }, waitMs))
            QTest::qWait(50); // whatever else was on its way
        const QStringList keys = keysSince();
        seen_ = ReceivedInput::events(rig_->host()).size();
        return keys;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(test::WindowRig::start());
        keyboard_ = InputInjector::open(xvfb_.displayName());
        QVERIFY(keyboard_);
        QVERIFY(XkbSetAutoRepeatRate(xvfb_.display().raw(), XkbUseCoreKbd, serverRepeatDelayMs, serverRepeatIntervalMs));
        XSync(xvfb_.display().raw(), False);
    }

    void init()
    {
        rig_ = std::make_unique<test::WindowRig>();
        rig_->startHost();
        window_ = rig_->openHost(QStringLiteral("Máy thử"));
        QVERIFY(window_);
        QVERIFY(QTest::qWaitForWindowActive(window_->window(), waitMs));
        QTRY_VERIFY_WITH_TIMEOUT(window_->video()->hasActiveFocus(), waitMs);
        seen_ = ReceivedInput::events(rig_->host()).size();
    }

    void cleanup()
    {
        keyboard_->releaseAll();
        window_ = nullptr;
        rig_.reset();
    }

    // Keys go by the key they are on, whatever they type: a release sends what its press sent.
    void keysByPosition_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("a") << 0x00;
        QTest::newRow("z") << 0x06;
        QTest::newRow("1") << 0x12;
        QTest::newRow("0") << 0x1D;
        QTest::newRow("left") << 0x7B;
        QTest::newRow("up") << 0x7E;
        QTest::newRow("F1") << 0x7A;
        QTest::newRow("F12") << 0x6F;
        QTest::newRow("keypad 1") << 0x53;
        QTest::newRow("keypad enter") << 0x4C;
        QTest::newRow("return") << 0x24;
        QTest::newRow("escape") << 0x35;
        QTest::newRow("space") << 0x31;
    }

    void keysByPosition()
    {
        QFETCH(int, code);
        play({code, ~code});
        QCOMPARE(heard(2), (QStringList{QStringLiteral("key %1 1").arg(code), QStringLiteral("key %1 0").arg(code)}));
    }

    // The modifier byte follows the modifier keys' own presses and releases.
    void modifiers()
    {
        play({KeyCodeTable::shift, ~int(KeyCodeTable::shift)});
        QCOMPARE(heard(2), (QStringList{"mods 8", "mods 0"}));
        play({KeyCodeTable::shift, KeyCodeTable::command, ~int(KeyCodeTable::command), ~int(KeyCodeTable::shift)});
        QCOMPARE(heard(4), (QStringList{"mods 8", "mods 9", "mods 8", "mods 0"}));
        play({KeyCodeTable::control, KeyCodeTable::option, ~int(KeyCodeTable::option), ~int(KeyCodeTable::control)});
        QCOMPARE(heard(4), (QStringList{"mods 4", "mods 6", "mods 4", "mods 0"}));
    }

    // Shift let go before its key: the key's release is the code its press sent.
    void shiftLetGoFirst()
    {
        play({KeyCodeTable::shift, 0x00, ~int(KeyCodeTable::shift), ~0x00});
        QCOMPARE(heard(4), (QStringList{"mods 8", "key 0 1", "mods 0", "key 0 0"}));
    }

    // Super+C goes to the host as the C key with Super held; the clipboard here stays as it was.
    void superCIsTheHosts()
    {
        Xclip other(xvfb_.display(), xvfb_.displayName());
        QVERIFY(other.copy(QStringLiteral("trước")));
        play({KeyCodeTable::command, 0x08, ~0x08, ~int(KeyCodeTable::command)});
        QCOMPARE(heard(4), (QStringList{"mods 1", "key 8 1", "key 8 0", "mods 0"}));
        QCOMPARE(other.paste(), QByteArray("trước"));
    }

    // Super+"." is the window's own: it closes the window, and the host hears no period.
    void superPeriodCloses()
    {
        const QString key = rig_->targetOf(QStringLiteral("Máy thử")).key();
        play({KeyCodeTable::command, 0x2F});
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->controller().window(key), waitMs);
        play({~0x2F, ~int(KeyCodeTable::command)});
        QVERIFY(rig_->hooks().calls.contains(QStringLiteral("screenClosed")));
        QVERIFY(!keysSince().contains(QStringLiteral("key 47 1")));
    }

    // A character no key position names goes as the text it typed.
    void textWithoutAKey()
    {
        QVERIFY(keyboard_->typeText(QStringLiteral("ä")));
        QCOMPARE(heard(1), QStringList{QStringLiteral("text ä")});
    }

    // A key held down repeats as X itself repeats it, and reaches the host as presses alone and
    // its one release at the end, however the window's connection happens to read them: X sends
    // each repeat as a release and a press with one time stamp unless a client asks for presses
    // alone, and a release read apart from its press went to the host as the key let go.
    void repeatsArePresses()
    {
        // The injector holds off the XTEST keyboard's own repeat while it lives, and the core
        // keyboard took that over from it with its last key: both repeat again, quickly.
        keyboard_.reset();
        Display* raw = xvfb_.display().raw();
        const KeyCode a = XKeysymToKeycode(raw, XK_a);
        const auto restore = qScopeGuard([&] {
            XTestFakeKeyEvent(raw, a, False, CurrentTime);
            XkbSetAutoRepeatRate(raw, XkbUseCoreKbd, serverRepeatDelayMs, serverRepeatIntervalMs);
            XSync(raw, False);
            keyboard_ = InputInjector::open(xvfb_.displayName());
        });
        QVERIFY(XkbChangeEnabledControls(raw, XkbUseCoreKbd, XkbRepeatKeysMask, XkbRepeatKeysMask));
        QVERIFY(XkbSetAutoRepeatRate(raw, XkbUseCoreKbd, heldRepeatDelayMs, heldRepeatIntervalMs));
        QVERIFY(XTestFakeKeyEvent(raw, a, True, CurrentTime));
        XSync(raw, False);
        // Held until X has repeated it many times over.
        QTRY_VERIFY_WITH_TIMEOUT(keysSince().size() >= 30, waitMs);
        QVERIFY(XTestFakeKeyEvent(raw, a, False, CurrentTime));
        XSync(raw, False);
        QTRY_VERIFY_WITH_TIMEOUT(keysSince().contains(QStringLiteral("key 0 0")), waitMs);
        const QStringList keys = heard(0);
        QStringList presses(keys.size() - 1, QStringLiteral("key 0 1"));
        // Compared as one text, so that a failure shows every event heard.
        QCOMPARE(keys.join(u'|'), (presses << QStringLiteral("key 0 0")).join(u'|'));
    }

    // What an input method composes goes as text.
    void inputMethodText()
    {
        QInputMethodEvent composed;
        composed.setCommitString(QStringLiteral("Tiếng Việt"));
        QCoreApplication::sendEvent(window_->video(), &composed);
        QCOMPARE(heard(1), QStringList{QStringLiteral("text Tiếng Việt")});
    }

    // When the window loses the keyboard, what it held goes up on the host.
    void focusLossReleases()
    {
        play({KeyCodeTable::shift, 0x00});
        QCOMPARE(heard(2), (QStringList{"mods 8", "key 0 1"}));
        QQuickWindow other;
        other.resize(200, 200);
        other.show();
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other, waitMs));
        QCOMPARE(heard(2), (QStringList{"key 0 0", "mods 0"}));
        play({~0x00, ~int(KeyCodeTable::shift)});
    }
};

RYN_WINDOW_TEST_MAIN(KeyInputTest)
#include "key_input_test.moc"
