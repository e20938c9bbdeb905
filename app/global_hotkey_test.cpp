/*
 * Tests GlobalHotkey against one Xvfb server, driving the keyboard from a second connection
 * through XTEST. Triggers records how many presses fired and whether every one ran on the main
 * thread. settlesAt waits for a count and then for quiet, so an extra trigger fails the case.
 * Cases cover labels and raw values, each chord under the lock keys, a held chord, a chord another
 * client partly holds, unregistering, a keymap without Super and no display. The server is shared,
 * so each case lets go of its grabs and puts back any modifier map it changed.
 */
#include "app/global_hotkey.h"

#include "base/testing/temporary_home.h"
#include "base/testing/temporary_stream_log.h"
#include "platform/x11/xvfb_session.h"

#include <QTest>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace ryn;

namespace {

using Combo = GlobalHotkey::Combo;

// Counts the triggers of a hot key and where they ran.
struct Triggers {
    explicit Triggers(GlobalHotkey& hotkey)
    {
        hotkey.onTrigger = [this] {
            ++count;
            // onMain stays true only while every trigger ran on the application's thread; one call
            // on another thread leaves it false.
            onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
    int count = 0;
    bool onMain = true;
};

} // namespace

class GlobalHotkeyTest : public QObject {
    Q_OBJECT

    test::TemporaryHome home_;
    XvfbSession xvfb_;

    // The server session's own connection plays the other client; each GlobalHotkey opens a
    // connection of its own.
    Display* other() { return xvfb_.display().raw(); }
    KeyCode key(KeySym symbol) { return XKeysymToKeycode(other(), symbol); }

    // Presses the keys in order through XTEST, holds the last one for `holdMs`, then lets go of
    // them all in reverse.
    void press(std::initializer_list<KeySym> keys, int holdMs = 0)
    {
        // Keys go down in the given order, so the modifiers are held when the last key arrives.
        for (const KeySym symbol : keys)
            XTestFakeKeyEvent(other(), key(symbol), True, CurrentTime);
        XFlush(other());
        if (holdMs > 0)
            QTest::qWait(holdMs);
        for (auto symbol = std::rbegin(keys); symbol != std::rend(keys); ++symbol)
            XTestFakeKeyEvent(other(), key(*symbol), False, CurrentTime);
        // XSync makes the server take every fake event before the test starts waiting.
        XSync(other(), False);
    }

    // Waits until `count` triggers came, then a moment more in which no other may come.
    static bool settlesAt(const Triggers& triggers, int count)
    {
        // Up to five seconds for the wanted count, then 300 ms more; any count above it after that
        // fails.
        if (!QTest::qWaitFor([&] { return triggers.count >= count; }, 5000))
            return false;
        QTest::qWait(300);
        return triggers.count == count;
    }

    void lockModifiers(unsigned mask, bool on)
    {
        // Locks the bits in mask when on and unlocks them when off; other locks are left as they
        // are.
        XkbLockModifiers(other(), XkbUseCoreKbd, mask, on ? mask : 0);
        XSync(other(), False);
    }

    // The bits of the modifier that holds the key.
    unsigned modifierOf(KeySym symbol)
    {
        XModifierKeymap* map = XGetModifierMapping(other());
        unsigned mask = 0;
        // All eight rows are scanned, not only Mod1 to Mod5, so a key's bit is found in whatever
        // row holds it.
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (map->modifiermap[modifier * map->max_keypermod + i] == key(symbol))
                    mask |= 1U << modifier;
            }
        }
        XFreeModifiermap(map);
        return mask;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.start());
        // A small screen is enough; every case runs on this one server.
        QVERIFY(xvfb_.start(QSize(320, 240)));
    }

    void cleanup()
    {
        // The stream log is printed only for a failing case, where it shows any refusal lines.
        if (QTest::currentTestFailed())
            qWarning().noquote() << test::TemporaryStreamLog::contents();
    }

    void namesAndLabels()
    {
        QCOMPARE(GlobalHotkey::label(Combo::ctrlOptM), QStringLiteral("Ctrl+Alt+M"));
        QCOMPARE(GlobalHotkey::label(Combo::ctrlOptX), QStringLiteral("Ctrl+Alt+X"));
        QCOMPARE(GlobalHotkey::label(Combo::ctrlCmdM), QStringLiteral("Ctrl+Super+M"));
        // Every combo's raw value reads back as the same combo.
        for (const Combo combo : GlobalHotkey::allCombos)
            QCOMPARE(GlobalHotkey::comboFromRawValue(GlobalHotkey::rawValue(combo)), combo);
        QCOMPARE(GlobalHotkey::rawValue(Combo::ctrlCmdM), QStringLiteral("ctrl-cmd-m"));
        // Matching is case-sensitive, and empty text is no combo.
        QVERIFY(!GlobalHotkey::comboFromRawValue(QStringLiteral("CTRL-OPT-M")));
        QVERIFY(!GlobalHotkey::comboFromRawValue(QString()));
    }

    void onePressOneTrigger_data()
    {
        QTest::addColumn<Combo>("combo");
        QTest::addColumn<QList<KeySym>>("chord");
        QTest::addColumn<bool>("numLock");
        QTest::addColumn<bool>("capsLock");
        const QList<KeySym> ctrlAltM{XK_Control_L, XK_Alt_L, XK_m};
        QTest::newRow("Ctrl+Alt+M") << Combo::ctrlOptM << ctrlAltM << false << false;
        QTest::newRow("Ctrl+Alt+X") << Combo::ctrlOptX << QList<KeySym>{XK_Control_L, XK_Alt_L, XK_x} << false << false;
        QTest::newRow("Ctrl+Super+M") << Combo::ctrlCmdM << QList<KeySym>{XK_Control_L, XK_Super_L, XK_m} << false
                                      << false;
        // The lock rows press the same chord while Num Lock, Caps Lock or both are locked, so each
        // grabbed variant must catch it.
        QTest::newRow("Num Lock on") << Combo::ctrlOptM << ctrlAltM << true << false;
        QTest::newRow("Caps Lock on") << Combo::ctrlOptM << ctrlAltM << false << true;
        QTest::newRow("both locks on") << Combo::ctrlOptM << ctrlAltM << true << true;
        // The grab names modifier bits, not keys; right-hand Control and Alt fire it only because
        // they set the same bits as the left.
        QTest::newRow("right-hand Alt") << Combo::ctrlOptM << QList<KeySym>{XK_Control_R, XK_Alt_R, XK_m} << false
                                        << false;
    }

    // Each press gives one trigger on the main thread, whatever the lock keys; registering the
    // same combination again leaves one registration.
    void onePressOneTrigger()
    {
        QFETCH(Combo, combo);
        QFETCH(QList<KeySym>, chord);
        QFETCH(bool, numLock);
        QFETCH(bool, capsLock);
        GlobalHotkey hotkey;
        Triggers triggers(hotkey);
        hotkey.registerHotkey(combo);
        // The second call lets go of the first grab before grabbing again; registered() still
        // reports the combo.
        hotkey.registerHotkey(combo);
        QCOMPARE(hotkey.registered(), combo);
        // Num Lock's bit is read from the map, since its row can vary; Caps Lock is LockMask.
        lockModifiers(modifierOf(XK_Num_Lock), numLock);
        lockModifiers(LockMask, capsLock);
        auto pressChord = [&] {
            // Press and release with no wait in between, and no helper hold.
            for (const KeySym symbol : chord)
                XTestFakeKeyEvent(other(), key(symbol), True, CurrentTime);
            for (auto symbol = chord.crbegin(); symbol != chord.crend(); ++symbol)
                XTestFakeKeyEvent(other(), key(*symbol), False, CurrentTime);
            XSync(other(), False);
        };
        pressChord();
        QVERIFY(settlesAt(triggers, 1));
        pressChord();
        QVERIFY(settlesAt(triggers, 2));
        QVERIFY(triggers.onMain);
        // Unlocks both, so the presses below and later cases run with no lock on.
        lockModifiers(modifierOf(XK_Num_Lock) | LockMask, false);

        // Only the chord: the letter alone, or with Control alone, is not it.
        press({XK_m});
        press({XK_Control_L, XK_m});
        // Still two: neither press matched the grabbed chord.
        QVERIFY(settlesAt(triggers, 2));
    }

    // The server repeats a held key; the combination still fires once until it is let go.
    void aHeldChordFiresOnce()
    {
        GlobalHotkey hotkey;
        Triggers triggers(hotkey);
        hotkey.registerHotkey(Combo::ctrlOptM);
        // Holding M for 1.5 s gives the server's repeat time to send more presses with no release
        // between them.
        press({XK_Control_L, XK_Alt_L, XK_m}, 1500);
        QVERIFY(settlesAt(triggers, 1));
        // After the release a new press triggers again.
        press({XK_Control_L, XK_Alt_L, XK_m});
        QVERIFY(settlesAt(triggers, 2));
    }

    // Another client holds the chord: the registration fails whole, with the log line, and the
    // next choice works.
    void aChordHeldByAnotherClient()
    {
        const unsigned alt = modifierOf(XK_Alt_L);
        // Only the Caps Lock variant is taken beforehand; the hotkey grabs the plain set before
        // the Lock one, so it holds the plain variant when the refusal comes.
        XGrabKey(other(), key(XK_m), ControlMask | alt | LockMask, xvfb_.display().root(), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(other(), False);
        GlobalHotkey hotkey;
        Triggers triggers(hotkey);
        hotkey.registerHotkey(Combo::ctrlOptM);
        QVERIFY(!hotkey.registered());
        // The line names the combo and carries the server's error code for the refused grab.
        QVERIFY2(test::TemporaryStreamLog::contents().contains(QString::fromUtf8(
                     "phím tắt Ctrl+Alt+M đăng ký không được (mã 10) — có app khác đang giữ?")),
                 qPrintable(test::TemporaryStreamLog::contents()));
        press({XK_Control_L, XK_Alt_L, XK_m});
        // No trigger: the plain variant was let go with the rest.
        QTest::qWait(300);
        QCOMPARE(triggers.count, 0);
        // The variants that were grabbed before the refusal were let go: the other client holds
        // the plain one now.
        {
            XErrorTrap trap(xvfb_.display());
            XGrabKey(other(), key(XK_m), ControlMask | alt, xvfb_.display().root(), False, GrabModeAsync,
                     GrabModeAsync);
            QCOMPARE(trap.errorCode(), 0);
        }
        // AnyModifier releases every grab this client holds on M, so the next registration and
        // later cases find it free.
        XUngrabKey(other(), key(XK_m), AnyModifier, xvfb_.display().root());
        XSync(other(), False);

        // A different key: ctrlOptX grabs X, which no other client holds.
        hotkey.registerHotkey(Combo::ctrlOptX);
        QCOMPARE(hotkey.registered(), Combo::ctrlOptX);
        press({XK_Control_L, XK_Alt_L, XK_x});
        QVERIFY(settlesAt(triggers, 1));
    }

    // Choosing none lets go of all four grabs: another client can take each of them.
    void noneLetsGo()
    {
        GlobalHotkey hotkey;
        Triggers triggers(hotkey);
        hotkey.registerHotkey(Combo::ctrlOptM);
        hotkey.registerHotkey(std::nullopt);
        QVERIFY(!hotkey.registered());
        // The same four sets the hotkey grabs, rebuilt from the map.
        const unsigned base = ControlMask | modifierOf(XK_Alt_L);
        const unsigned numLock = modifierOf(XK_Num_Lock);
        {
            XErrorTrap trap(xvfb_.display());
            for (const unsigned modifiers : {base, base | LockMask, base | numLock, base | LockMask | numLock})
                XGrabKey(other(), key(XK_m), modifiers, xvfb_.display().root(), False, GrabModeAsync, GrabModeAsync);
            // No error: the hotkey holds none of the four any more.
            QCOMPARE(trap.errorCode(), 0);
        }
        press({XK_Control_L, XK_Alt_L, XK_m});
        QTest::qWait(300);
        QCOMPARE(triggers.count, 0);
        XUngrabKey(other(), key(XK_m), AnyModifier, xvfb_.display().root());
        XSync(other(), False);
    }

    // A keymap with no modifier holding Super: only the Super chord cannot be had.
    void aKeymapWithoutSuper()
    {
        // Two copies: one to put back at the end, one to edit.
        XModifierKeymap* saved = XGetModifierMapping(other());
        XModifierKeymap* map = XGetModifierMapping(other());
        // Every Mod1–Mod5 row loses both Super keys and Hyper_L; XDeleteModifiermapEntry returns
        // the map it changed.
        for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
            for (const KeySym symbol : {XK_Super_L, XK_Super_R, XK_Hyper_L})
                map = XDeleteModifiermapEntry(map, key(symbol), modifier);
        }
        // The edited map goes to the server; the saved one is put back at the end, so later cases
        // see Super again.
        QCOMPARE(XSetModifierMapping(other(), map), MappingSuccess);
        XFreeModifiermap(map);
        XSync(other(), False);

        GlobalHotkey hotkey;
        Triggers triggers(hotkey);
        // The Super search finds no bit, so grab refuses with the missing-Super line before any
        // grab request.
        hotkey.registerHotkey(Combo::ctrlCmdM);
        QVERIFY(!hotkey.registered());
        QVERIFY(test::TemporaryStreamLog::contents().contains(
            QString::fromUtf8("phím tắt Ctrl+Super+M đăng ký không được — bàn phím không có phím Super")));
        // The Alt chord does not depend on the removed entries and still registers.
        hotkey.registerHotkey(Combo::ctrlOptM);
        QCOMPARE(hotkey.registered(), Combo::ctrlOptM);
        press({XK_Control_L, XK_Alt_L, XK_m});
        QVERIFY(settlesAt(triggers, 1));

        QCOMPARE(XSetModifierMapping(other(), saved), MappingSuccess);
        XFreeModifiermap(saved);
        XSync(other(), False);
    }

    // Without an X display nothing is registered, and the log says why.
    void withoutADisplay()
    {
        const QByteArray display = qgetenv("DISPLAY");
        // DISPLAY is unset only while the hotkey connects, then put back so later cases still
        // reach the server.
        qunsetenv("DISPLAY");
        GlobalHotkey hotkey;
        qputenv("DISPLAY", display);
        // The refusal comes at registration, with the reason that there is no X display.
        hotkey.registerHotkey(Combo::ctrlOptX);
        QVERIFY(!hotkey.registered());
        QVERIFY(test::TemporaryStreamLog::contents().contains(
            QString::fromUtf8("phím tắt Ctrl+Alt+X đăng ký không được — không có màn hình X")));
    }
};

QTEST_GUILESS_MAIN(GlobalHotkeyTest)
#include "global_hotkey_test.moc"
