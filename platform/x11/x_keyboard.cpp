/*
 * Maps between characters, key symbols and key codes on the server's current layout, and reads and
 * sets Caps Lock through XKB. Each method that talks to the server first checks whether the
 * connection is lost, and then gives nothing, 0 or false. The refresh method lets later lookups
 * see a changed layout by applying every pending MappingNotify to Xlib's cached mapping, and it
 * discards every other event it reads.
 */
#include "platform/x11/x_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ryn {

namespace {

// X gives the first 256 code points symbols of their own value, except the control characters;
// every other character has the symbol 0x01000000 plus its code point.
constexpr XKeySym unicodeKeySyms = 0x01000000;
// Symbols up to here equal their code point, for example U+00E9 gives 0xE9.
constexpr char32_t lastLatin1 = 0xFF;
// Above this, a value is no Unicode character.
constexpr char32_t lastCodePoint = 0x10FFFF;

// C0 controls below 0x20, plus DEL and the C1 block (0x7F to 0x9F).
bool isControl(char32_t character)
{
    return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

// UTF-16 surrogate halves, which are no characters on their own.
bool isSurrogate(char32_t character)
{
    return character >= 0xD800 && character <= 0xDFFF;
}

} // namespace

void XKeyboard::refresh()
{
    Display* raw = display_.raw();
    while (!display_.isLost() && XPending(raw) > 0) {
        XEvent event;
        XNextEvent(raw, &event);
        if (event.type == MappingNotify)
            XRefreshKeyboardMapping(&event.xmapping);
    }
}

std::optional<XKeyboard::Stroke> XKeyboard::strokeFor(XKeySym keySym)
{
    if (display_.isLost())
        return std::nullopt;
    Display* raw = display_.raw();
    XkbStateRec state {};
    // The active group comes from the server's XKB state, so when that state cannot be read there
    // is no answer.
    if (XkbGetState(raw, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    int first = 0;
    int last = 0;
    // These are the server's bounds of valid key codes, and each code in them is tried in order.
    XDisplayKeycodes(raw, &first, &last);
    std::optional<Stroke> shifted;
    for (int code = first; code <= last; ++code) {
        const KeyCode keyCode = static_cast<KeyCode>(code);
        // An unshifted match is returned at once, but only the first shifted match is kept, since
        // a later key may give the symbol without Shift. Example: if key 10 gives it at level 1
        // and key 20 at level 0, the result is key 20, unshifted.
        if (XkbKeycodeToKeysym(raw, keyCode, state.group, 0) == keySym)
            return Stroke {keyCode, false};
        if (!shifted && XkbKeycodeToKeysym(raw, keyCode, state.group, 1) == keySym)
            shifted = Stroke {keyCode, true};
    }
    return shifted;
}

std::optional<unsigned> XKeyboard::keyCodeFor(XKeySym keySym)
{
    if (display_.isLost())
        return std::nullopt;
    // A result of 0 means no key produces the symbol.
    const KeyCode keyCode = XKeysymToKeycode(display_.raw(), keySym);
    if (keyCode == 0)
        return std::nullopt;
    return keyCode;
}

XKeySym XKeyboard::unmodifiedSymbol(unsigned keyCode, unsigned eventState)
{
    // Codes above 255 do not fit a KeyCode, so they give no symbol.
    if (display_.isLost() || keyCode > 255)
        return 0;
    const int group = int(XkbGroupForCoreState(eventState));
    const KeyCode code = static_cast<KeyCode>(keyCode);
    const XKeySym inGroup = XkbKeycodeToKeysym(display_.raw(), code, group, 0);
    // A key the layout of that group leaves empty gives what it gives in the first group.
    return inGroup != NoSymbol || group == 0 ? inGroup : XkbKeycodeToKeysym(display_.raw(), code, 0, 0);
}

std::optional<bool> XKeyboard::capsLock()
{
    XkbStateRec state {};
    if (display_.isLost() || XkbGetState(display_.raw(), XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    // Caps Lock is on when LockMask is among the locked modifiers.
    return (state.locked_mods & LockMask) != 0;
}

bool XKeyboard::setCapsLock(bool on)
{
    if (display_.isLost() || !XkbLockModifiers(display_.raw(), XkbUseCoreKbd, LockMask, on ? LockMask : 0))
        return false;
    // The request is only queued, and no reply follows to send it, so the flush sends it now. A
    // true result means it was sent, not that the server applied it.
    XFlush(display_.raw());
    return true;
}

std::optional<XKeySym> XKeyboard::keySymOfCharacter(char32_t character)
{
    if (character == U'\n' || character == U'\r')
        return XK_Return;
    if (character == U'\t')
        return XK_Tab;
    if (isControl(character) || isSurrogate(character) || character > lastCodePoint)
        return std::nullopt;
    if (character <= lastLatin1)
        return character;
    // Example: U+20AC gives 0x010020AC.
    return unicodeKeySyms + character;
}

} // namespace ryn
