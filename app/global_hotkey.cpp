/*
 * Grabs one of three Control chords on the X root window over a connection of its own and turns
 * the server's key events into triggers. registerHotkey first lets go of the previous grab. grab
 * then finds which Mod1–Mod5 bits hold Alt or Super, and Num Lock, in the current modifier map,
 * and grabs the key under four modifier sets. A socket notifier drives readEvents, which registers
 * again after a keymap change and calls onTrigger once per press, with held_ swallowing repeated
 * presses until a release.
 */
#include "app/global_hotkey.h"

#include "base/stream_log.h"
#include "platform/x11/key_repeat_presses.h"
#include "platform/x11/x_display.h"

#include <QSocketNotifier>

#include <algorithm>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ryn {

namespace {

// The modifier bits (Mod1 ... Mod5) that hold one of the keys, in the server's modifier map; 0
// when no modifier holds any of them.
unsigned modifierHolding(Display* display, std::initializer_list<KeySym> keys)
{
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return 0;
    unsigned mask = 0;
    // Only rows Mod1 to Mod5 are searched; the table is row-major, with max_keypermod key codes
    // per modifier and 0 for an unused slot.
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code == 0)
                continue;
            // Group 0, level 0: the key's unshifted symbol decides the match.
            const KeySym symbol = XkbKeycodeToKeysym(display, code, 0, 0);
            // Example: Alt_L in row Mod1MapIndex (3) adds 1 << 3, which is Mod1Mask.
            if (std::find(keys.begin(), keys.end(), symbol) != keys.end())
                mask |= 1U << modifier;
        }
    }
    XFreeModifiermap(map);
    return mask;
}

struct Chord {
    KeySym key;
    bool super; // Super with Control, else Alt with Control
};

// ctrlOptM falls to the return after the switch, as in rawValue and label, so every value gets an
// answer.
Chord chordOf(GlobalHotkey::Combo combo)
{
    switch (combo) {
    case GlobalHotkey::Combo::ctrlOptX:
        return {XK_x, false};
    case GlobalHotkey::Combo::ctrlCmdM:
        return {XK_m, true};
    case GlobalHotkey::Combo::ctrlOptM:
        break;
    }
    return {XK_m, false};
}

void logRefused(GlobalHotkey::Combo combo, const QString& why)
{
    streamLog(QStringLiteral("phím tắt ") + GlobalHotkey::label(combo) + QStringLiteral(" đăng ký không được ") + why);
}

} // namespace

std::optional<GlobalHotkey::Combo> GlobalHotkey::comboFromRawValue(const QString& raw)
{
    for (const Combo combo : allCombos) {
        if (raw == rawValue(combo))
            return combo;
    }
    return std::nullopt;
}

QString GlobalHotkey::rawValue(Combo combo)
{
    switch (combo) {
    case Combo::ctrlOptX:
        return QStringLiteral("ctrl-opt-x");
    case Combo::ctrlCmdM:
        return QStringLiteral("ctrl-cmd-m");
    case Combo::ctrlOptM:
        break;
    }
    return QStringLiteral("ctrl-opt-m");
}

QString GlobalHotkey::label(Combo combo)
{
    switch (combo) {
    case Combo::ctrlOptX:
        return QStringLiteral("Ctrl+Alt+X");
    case Combo::ctrlCmdM:
        return QStringLiteral("Ctrl+Super+M");
    case Combo::ctrlOptM:
        break;
    }
    return QStringLiteral("Ctrl+Alt+M");
}

GlobalHotkey::GlobalHotkey(QObject* parent) : QObject(parent), display_(XDisplay::open())
{
    // Without a connection no notifier is made, and later calls reach X only when display_ is set.
    if (!display_)
        return;
    // A held combination repeats as presses alone, with no release between them.
    repeatKeysAsPresses(display_->raw());
    // The notifier watches the connection's socket, so readEvents runs on the main loop when the
    // server sends data.
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_->raw()), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &GlobalHotkey::readEvents);
}

GlobalHotkey::~GlobalHotkey()
{
    if (display_)
        ungrab();
}

void GlobalHotkey::registerHotkey(std::optional<Combo> combo)
{
    // Letting go first means registering the same combo twice replaces the grabs; registered_ is
    // cleared before anything can fail.
    if (display_)
        ungrab();
    registered_ = std::nullopt;
    if (!combo)
        return;
    if (!display_) {
        logRefused(*combo, QStringLiteral("— không có màn hình X"));
        return;
    }
    if (grab(*combo))
        registered_ = combo;
    // Waiting for the server's answer may have queued events that the socket no longer shows.
    QMetaObject::invokeMethod(this, &GlobalHotkey::readEvents, Qt::QueuedConnection);
}

bool GlobalHotkey::grab(Combo combo)
{
    Display* display = display_->raw();
    const Chord chord = chordOf(combo);
    // The modifier is whatever bits hold either side's key; 0 means the keymap has none, and the
    // chord is refused.
    const unsigned held = chord.super ? modifierHolding(display, {XK_Super_L, XK_Super_R})
                                      : modifierHolding(display, {XK_Alt_L, XK_Alt_R});
    const KeyCode code = XKeysymToKeycode(display, chord.key);
    if (held == 0 || code == 0) {
        logRefused(combo, chord.super ? QStringLiteral("— bàn phím không có phím Super")
                                      : QStringLiteral("— bàn phím không có phím Alt hoặc phím chữ"));
        return false;
    }
    const unsigned numLock = modifierHolding(display, {XK_Num_Lock});
    // Example: Alt on Mod1 and Num Lock on Mod2 give Control|Mod1 plus Lock, Mod2 and both; with
    // no Num Lock modifier, numLock is 0 and two sets repeat.
    const unsigned base = ControlMask | held;
    // Set before grabbing so that ungrab below can let go of the variants already taken when one
    // of them fails.
    keyCode_ = code;
    grabbedModifiers_ = {base, base | LockMask, base | numLock, base | LockMask | numLock};
    // The trap gathers errors from all four grabs; any one error fails the whole registration.
    XErrorTrap trap(*display_);
    for (const unsigned modifiers : grabbedModifiers_)
        XGrabKey(display, code, modifiers, display_->root(), False, GrabModeAsync, GrabModeAsync);
    if (const int error = trap.errorCode()) {
        ungrab();
        logRefused(combo, QStringLiteral("(mã %1) — có app khác đang giữ?").arg(error));
        return false;
    }
    return true;
}

void GlobalHotkey::ungrab()
{
    // Nothing is grabbed, so a second call, as from the destructor after a failed grab, does
    // nothing.
    if (keyCode_ == 0)
        return;
    // Letting go of a variant that was never held changes nothing, also another client's grab.
    XErrorTrap trap(*display_);
    for (const unsigned modifiers : grabbedModifiers_)
        XUngrabKey(display_->raw(), keyCode_, modifiers, display_->root());
    // The code is read only to clear the trap; a refused ungrab is ignored.
    trap.errorCode();
    keyCode_ = 0;
    // Cleared so that a release lost along with the grab cannot swallow the next press.
    held_ = false;
}

void GlobalHotkey::readEvents()
{
    Display* display = display_->raw();
    // XPending also counts events Xlib has already queued, which the socket no longer signals; a
    // lost connection ends the loop.
    while (!display_->isLost() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            // A new keymap may move the keys or the modifiers: grab again on the new one.
            XRefreshKeyboardMapping(&event.xmapping);
            // Pointer mapping changes are skipped; the new registration is queued to run after
            // this loop returns, with the combo copied now.
            if (registered_ && event.xmapping.request != MappingPointer)
                QMetaObject::invokeMethod(this, [this, combo = registered_] { registerHotkey(combo); },
                                          Qt::QueuedConnection);
            continue;
        }
        // Only presses and releases of the grabbed key count; other keys and other event types are
        // dropped.
        if ((event.type != KeyPress && event.type != KeyRelease) || keyCode_ == 0 || event.xkey.keycode != keyCode_)
            continue;
        if (event.type == KeyRelease) {
            held_ = false;
        } else if (event.type == KeyPress && !std::exchange(held_, true)) {
            // Queued, so onTrigger runs outside this loop; it is checked at call time, so it may
            // be set after registration.
            QMetaObject::invokeMethod(this, [this] {
                if (onTrigger)
                    onTrigger();
            }, Qt::QueuedConnection);
        }
    }
}

} // namespace ryn
