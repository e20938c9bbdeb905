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
        // Pressed again while down: the key repeats, as X's own repeat does it.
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

    const QList<uint> characters = text.toUcs4();
    bool typed = false;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        // A Windows line end is one line break.
        if (characters[i] == U'\r' && i + 1 < characters.size() && characters[i + 1] == U'\n')
            continue;
        if (const std::optional<XKeySym> keySym = XKeyboard::keySymOfCharacter(characters[i]))
            typed = typeKeySym(*keySym) || typed;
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
    return spares_.hold(keySym);
}

bool InputInjector::typeKeySym(XKeySym keySym)
{
    std::optional<XKeyboard::Stroke> stroke = keyboard_.strokeFor(keySym);
    std::optional<unsigned> shiftKey;
    if (stroke && stroke->shifted)
        shiftKey = keyboard_.keyCodeFor(*KeyCodeTable::keySym(KeyCodeTable::shift));
    if (stroke && (spares_.isSpare(stroke->keyCode) || (stroke->shifted && !shiftKey)))
        stroke.reset();
    std::optional<unsigned> spare;
    if (!stroke) {
        spare = spares_.hold(keySym);
        if (!spare)
            return false;
        stroke = XKeyboard::Stroke {*spare, false};
    }
    if (stroke->shifted)
        fakeKey(*shiftKey, true);
    fakeKey(stroke->keyCode, true);
    fakeKey(stroke->keyCode, false);
    if (stroke->shifted)
        fakeKey(*shiftKey, false);
    if (spare)
        spares_.unhold(*spare);
    return true;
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
