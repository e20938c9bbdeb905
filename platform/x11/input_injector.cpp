#include "platform/x11/input_injector.h"

#include "platform/x11/key_code_table.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

namespace ryn {

namespace {

// X's pointer buttons: 1 left, 2 middle, 3 right; the wheel clicks 4 up, 5 down, 6 left, 7 right.
constexpr std::array<unsigned, 3> buttonNumbers {1, 3, 2};
constexpr unsigned wheelUp = 4;
constexpr unsigned wheelDown = 5;
constexpr unsigned wheelLeft = 6;
constexpr unsigned wheelRight = 7;

struct ModifierKey {
    InputInjector::Modifier bit;
    quint16 code;
};

// In the order their keys go down.
constexpr std::array modifierKeys {
    ModifierKey {InputInjector::command, KeyCodeTable::command},
    ModifierKey {InputInjector::option, KeyCodeTable::option},
    ModifierKey {InputInjector::control, KeyCodeTable::control},
    ModifierKey {InputInjector::shift, KeyCodeTable::shift},
};

size_t indexOf(InputInjector::Button button)
{
    return static_cast<size_t>(button);
}

} // namespace

std::unique_ptr<InputInjector> InputInjector::open(const QByteArray& displayName, SpareKeys::Timing timing)
{
    std::unique_ptr<XDisplay> display = XDisplay::open(displayName);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!display || !XTestQueryExtension(display->raw(), &eventBase, &errorBase, &major, &minor))
        return nullptr;
    return std::unique_ptr<InputInjector>(new InputInjector(std::move(display), timing));
}

InputInjector::InputInjector(std::unique_ptr<XDisplay> display, SpareKeys::Timing timing)
    : display_(std::move(display)), keyRepeat_(*display_), keyboard_(*display_), spares_(*display_, timing)
{
}

InputInjector::~InputInjector()
{
    releaseAll();
}

void InputInjector::moveTo(QPoint point)
{
    begin();
    XTestFakeMotionEvent(display_->raw(), -1, point.x(), point.y(), CurrentTime);
    lastPoint_ = point;
    XFlush(display_->raw());
}

QPoint InputInjector::position()
{
    if (lastPoint_ || display_->isLost())
        return lastPoint_.value_or(QPoint());
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned state = 0;
    XQueryPointer(display_->raw(), display_->root(), &root, &child, &x, &y, &windowX, &windowY, &state);
    return QPoint(x, y);
}

void InputInjector::press(Button button)
{
    begin();
    fakeButton(buttonNumbers[indexOf(button)], true);
    buttonsHeld_[indexOf(button)] = true;
    XFlush(display_->raw());
}

void InputInjector::release(Button button)
{
    begin();
    fakeButton(buttonNumbers[indexOf(button)], false);
    buttonsHeld_[indexOf(button)] = false;
    XFlush(display_->raw());
}

bool InputInjector::isHeld(Button button) const
{
    return buttonsHeld_[indexOf(button)];
}

bool InputInjector::scroll(double dx, double dy)
{
    const std::optional<WheelAccumulator::Clicks> clicks = wheel_.add(dx, dy);
    if (!clicks)
        return false;
    begin();
    // The wheel turns the window under the pointer: put it back where the remote user left it.
    if (lastPoint_)
        XTestFakeMotionEvent(display_->raw(), -1, lastPoint_->x(), lastPoint_->y(), CurrentTime);
    clickWheel(clicks->vertical > 0 ? wheelUp : wheelDown, std::abs(clicks->vertical));
    clickWheel(clicks->horizontal > 0 ? wheelLeft : wheelRight, std::abs(clicks->horizontal));
    XFlush(display_->raw());
    return true;
}

bool InputInjector::key(quint16 code, bool down)
{
    begin();
    if (code == KeyCodeTable::capsLock)
        return !down || toggleCapsLock();
    const auto held = keysHeld_.find(code);
    if (!down) {
        if (held == keysHeld_.end())
            return false;
        fakeKey(held->second, false);
        spares_.unhold(held->second);
        keysHeld_.erase(held);
        XFlush(display_->raw());
        return true;
    }
    std::optional<unsigned> keyCode;
    if (held != keysHeld_.end()) {
        // Pressed again while down: the key repeats. X lets no injected press of a key already
        // down through, whatever its repeat controls: only its own repeat timer presses a held key
        // again (the press programs see marked as a repeat), and that timer starts at the first
        // press, paced by the core keyboard's controls, which every keyboard shares. So a remote
        // repeat is played as a release and a press, flushed together: they nearly always carry
        // one time, which is how programs that look for the pair (Qt, SDL) take it for a repeat.
        keyCode = held->second;
        fakeKey(*keyCode, false);
    } else if (const std::optional<XKeySym> keySym = KeyCodeTable::keySym(code)) {
        keyCode = keyCodeOf(*keySym);
    }
    if (!keyCode)
        return false;
    fakeKey(*keyCode, true);
    keysHeld_[code] = *keyCode;
    XFlush(display_->raw());
    return true;
}

void InputInjector::setModifiers(quint8 modifiers)
{
    for (const ModifierKey& modifier : modifierKeys) {
        if ((modifiers ^ modifiers_) & modifier.bit)
            key(modifier.code, (modifiers & modifier.bit) != 0);
    }
    modifiers_ = modifiers;
}

bool InputInjector::typeText(const QString& text)
{
    begin();
    const std::optional<bool> capsWasOn = keyboard_.capsLock();
    if (capsWasOn.value_or(false))
        keyboard_.setCapsLock(false);
    const std::vector<unsigned> shiftKeys = heldShiftKeys();
    for (unsigned shiftKey : shiftKeys)
        fakeKey(shiftKey, false);

    std::vector<XKeySym> keySyms;
    const QList<uint> characters = text.toUcs4();
    for (qsizetype i = 0; i < characters.size(); ++i) {
        // A Windows line end is one line break.
        if (characters[i] == U'\r' && i + 1 < characters.size() && characters[i + 1] == U'\n')
            continue;
        if (const std::optional<XKeySym> keySym = XKeyboard::keySymOfCharacter(characters[i]))
            keySyms.push_back(*keySym);
    }
    bool typed = false;
    for (size_t from = 0; from < keySyms.size();) {
        const Run run = holdRun(keySyms, from);
        // An application reads the keyboard map anew when told of a change, and a change told while
        // it is reading may go unseen: the spare codes a run needs all change, and are in force at
        // the server, before the run's first key goes down.
        XSync(display_->raw(), False);
        for (const Strike& strike : run.strikes)
            strikeKey(strike);
        for (unsigned spare : run.spares)
            spares_.unhold(spare);
        typed = typed || !run.strikes.empty();
        // A symbol no spare code was free for is left out.
        from += std::max<size_t>(run.strikes.size(), 1);
    }

    for (unsigned shiftKey : shiftKeys)
        fakeKey(shiftKey, true);
    if (capsWasOn.value_or(false))
        keyboard_.setCapsLock(true);
    XFlush(display_->raw());
    return typed;
}

std::optional<bool> InputInjector::capsLock()
{
    begin();
    return keyboard_.capsLock();
}

bool InputInjector::toggleCapsLock()
{
    const std::optional<bool> on = keyboard_.capsLock();
    return on && keyboard_.setCapsLock(!*on);
}

InputInjector::Released InputInjector::releaseAll()
{
    Released released;
    for (Button button : {Button::middle, Button::left, Button::right}) {
        if (isHeld(button)) {
            release(button);
            ++released.buttons;
        }
    }
    while (!keysHeld_.empty()) {
        key(keysHeld_.begin()->first, false);
        ++released.keys;
    }
    modifiers_ = 0;
    wheel_.reset();
    spares_.restoreAll();
    XFlush(display_->raw());
    return released;
}

void InputInjector::begin()
{
    keyboard_.refresh();
    spares_.restoreIdle();
}

void InputInjector::fakeKey(unsigned keyCode, bool down)
{
    XTestFakeKeyEvent(display_->raw(), keyCode, down ? True : False, CurrentTime);
}

void InputInjector::fakeButton(unsigned button, bool down)
{
    XTestFakeButtonEvent(display_->raw(), button, down ? True : False, CurrentTime);
}

void InputInjector::clickWheel(unsigned button, int clicks)
{
    for (int i = 0; i < clicks; ++i) {
        fakeButton(button, true);
        fakeButton(button, false);
    }
}

// A key of the layout that gives the symbol, else a spare key bound to it, held until let go.
std::optional<unsigned> InputInjector::keyCodeOf(XKeySym keySym)
{
    const std::optional<unsigned> keyCode = keyboard_.keyCodeFor(keySym);
    if (keyCode && !spares_.isSpare(*keyCode))
        return keyCode;
    const std::optional<unsigned> spare = spares_.hold(keySym);
    // In force at the server before the key goes down.
    XSync(display_->raw(), False);
    return spare;
}

std::optional<InputInjector::Strike> InputInjector::layoutStrike(XKeySym keySym)
{
    const std::optional<XKeyboard::Stroke> stroke = keyboard_.strokeFor(keySym);
    if (!stroke || spares_.isSpare(stroke->keyCode))
        return std::nullopt;
    if (!stroke->shifted)
        return Strike {stroke->keyCode, std::nullopt};
    const std::optional<unsigned> shiftKey = keyboard_.keyCodeFor(*KeyCodeTable::keySym(KeyCodeTable::shift));
    if (!shiftKey)
        return std::nullopt;
    return Strike {stroke->keyCode, shiftKey};
}

InputInjector::Run InputInjector::holdRun(const std::vector<XKeySym>& keySyms, size_t from)
{
    Run run;
    for (size_t i = from; i < keySyms.size(); ++i) {
        if (const std::optional<Strike> strike = layoutStrike(keySyms[i])) {
            run.strikes.push_back(*strike);
            continue;
        }
        const std::optional<unsigned> spare = spares_.hold(keySyms[i]);
        if (!spare)
            break;
        run.spares.push_back(*spare);
        run.strikes.push_back(Strike {*spare, std::nullopt});
    }
    return run;
}

void InputInjector::strikeKey(const Strike& strike)
{
    if (strike.shiftKey)
        fakeKey(*strike.shiftKey, true);
    fakeKey(strike.keyCode, true);
    fakeKey(strike.keyCode, false);
    if (strike.shiftKey)
        fakeKey(*strike.shiftKey, false);
}

std::vector<unsigned> InputInjector::heldShiftKeys() const
{
    std::vector<unsigned> keys;
    for (const auto& [code, keyCode] : keysHeld_) {
        if (code == KeyCodeTable::shift || code == KeyCodeTable::rightShift)
            keys.push_back(keyCode);
    }
    return keys;
}

} // namespace ryn
