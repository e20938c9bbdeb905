#pragma once

#include "platform/x11/spare_keys.h"
#include "platform/x11/wheel_accumulator.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_keyboard.h"
#include "platform/x11/x_test_key_repeat.h"

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ryn {

// Plays a remote user's mouse and keyboard on this X display through XTEST, so that applications
// see them as a local mouse and keyboard. It owns its connection and is used from one thread.
//
// It remembers every button and key it holds down, so that `releaseAll` can let go of all of
// them when the remote user leaves. Keys are named by the key codes of `KeyCodeTable`; positions
// are pixels of the X screen.
class InputInjector {
public:
    enum class Button { left, right, middle };

    // The bits of a remote modifier state: each of the first four holds its key down; Function
    // has no key here and is only remembered.
    enum Modifier : quint8 { command = 0x01, option = 0x02, control = 0x04, shift = 0x08, function = 0x10 };

    struct Released {
        int buttons = 0;
        int keys = 0;
    };

    // Null when the display cannot be opened or lacks XTEST.
    static std::unique_ptr<InputInjector> open(const QByteArray& displayName = {}, SpareKeys::Timing timing = {});
    ~InputInjector();

    InputInjector(const InputInjector&) = delete;
    InputInjector& operator=(const InputInjector&) = delete;

    // Moving with a button held drags: applications get motion with that button down.
    void moveTo(QPoint point);
    // Where the pointer was last put, else where it is now.
    QPoint position();
    void press(Button button);
    void release(Button button);
    bool isHeld(Button button) const;
    // Scrolls by wheel notches at the pointer's last place: dy up when positive, dx left when
    // positive. Each whole notch is one click of the X wheel buttons (4 to 7); fractions add up.
    // False, and nothing done, for an amount that is not a finite number.
    bool scroll(double dx, double dy);

    // Presses or lets go of the key at that code. A key pressed again while down repeats; the
    // server does not repeat held keys by itself. The Caps Lock key toggles the Caps Lock state
    // when pressed and does nothing when let go, whatever state the remote keyboard has. False for
    // a code of no key, or a key this display cannot give.
    bool key(quint16 code, bool down);
    // Takes a whole modifier state: presses and lets go of modifier keys so that exactly those
    // asked for are down.
    void setModifiers(quint8 modifiers);
    quint8 modifiers() const { return modifiers_; }
    // Types the text as it stands, whatever the layout, Shift or Caps Lock: characters that no key
    // gives are typed on a spare key code bound to them. False when nothing could be typed.
    bool typeText(const QString& text);
    // Nothing when the display has no XKB.
    std::optional<bool> capsLock();
    bool toggleCapsLock();

    // Lets go of every button and key held, and forgets the modifier state and the wheel's
    // fractions, so that the next remote user starts with nothing held.
    Released releaseAll();

private:
    InputInjector(std::unique_ptr<XDisplay> display, SpareKeys::Timing timing);

    void begin();
    void fakeKey(unsigned keyCode, bool down);
    void fakeButton(unsigned button, bool down);
    void clickWheel(unsigned button, int clicks);
    // One key typed, with the Shift key held around it when it needs that.
    struct Strike {
        unsigned keyCode = 0;
        std::optional<unsigned> shiftKey;
    };
    // The strikes that type a run of symbols, and the spare codes held for them.
    struct Run {
        std::vector<Strike> strikes;
        std::vector<unsigned> spares;
    };

    std::optional<unsigned> keyCodeOf(XKeySym keySym);
    // The key of the layout that types the symbol; nothing where a spare code must (a spare code's
    // own binding is only lent).
    std::optional<Strike> layoutStrike(XKeySym keySym);
    // The symbols from `from` on, as far as spare codes last for those no key of the layout types.
    Run holdRun(const std::vector<XKeySym>& keySyms, size_t from);
    void strikeKey(const Strike& strike);
    std::vector<unsigned> heldShiftKeys() const;

    std::unique_ptr<XDisplay> display_;
    XTestKeyRepeat keyRepeat_;
    XKeyboard keyboard_;
    SpareKeys spares_;
    WheelAccumulator wheel_;
    std::optional<QPoint> lastPoint_;
    std::array<bool, 3> buttonsHeld_ {};
    std::map<quint16, unsigned> keysHeld_; // key code to the X key code pressed for it
    quint8 modifiers_ = 0;
};

} // namespace ryn
