/*
 * Turns X key events into the host's input: modifier keys only change the modifier byte, keys with
 * a code go as key events, and other text goes as typed text. Two maps remember what each X key
 * code's press sent, so its release sends exactly that, even after the modifiers changed, and
 * releaseAll can undo everything.
 */
#include "viewer/window/key_input.h"

#include "protocol/session/input_payloads.h"
#include "viewer/client/stream_client.h"

#include <X11/keysym.h>

namespace ryn {

quint8 KeyInput::modifierOf(XKeySym symbol)
{
    switch (symbol) {
    case XK_Super_L:
    case XK_Super_R:
        return super;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
        return alt;
    case XK_Control_L:
    case XK_Control_R:
        return control;
    case XK_Shift_L:
    case XK_Shift_R:
        return shift;
    default:
        return 0;
    }
}

bool KeyInput::isTypedText(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

quint8 KeyInput::modifierByte() const
{
    quint8 byte = 0;
    // The byte is the OR of every held key's bit, so with both Shifts down, Shift stays set until
    // the second one goes up.
    for (const auto& [key, bit] : heldModifiers_)
        byte |= bit;
    return byte;
}

void KeyInput::sendKey(quint16 code, bool down)
{
    client_.input().send(input::KeyEvent{code, down});
}

KeyInput::Press KeyInput::press(unsigned keyCode, XKeySym unmodified, const QString& text)
{
    if (const quint8 bit = modifierOf(unmodified)) {
        heldModifiers_[keyCode] = bit;
        client_.input().setModifiers(modifierByte());
        return Press::sent;
    }
    const quint8 held = modifierByte();
    // Checked before the code lookup so that the period never reaches the host.
    if ((held & super) && unmodified == XK_period)
        return Press::closeWindow;
    if (const std::optional<quint16> code = KeyCodeTable::code(unmodified)) {
        pressedKeys_[keyCode] = *code;
        sendKey(*code, true);
        return Press::sent;
    }
    // Shift may be held here, as for Shift+ä, but Control, Alt or Super drop the text.
    if ((held & (super | alt | control)) == 0 && isTypedText(text)) {
        typeText(text);
        return Press::sent;
    }
    return Press::ignored;
}

void KeyInput::release(unsigned keyCode)
{
    if (heldModifiers_.erase(keyCode) > 0) {
        client_.input().setModifiers(modifierByte());
        return;
    }
    // A key whose press was ignored or went as text has no entry and sends nothing.
    if (const auto pressed = pressedKeys_.find(keyCode); pressed != pressedKeys_.end()) {
        sendKey(pressed->second, false);
        pressedKeys_.erase(pressed);
    }
}

void KeyInput::typeText(const QString& text)
{
    if (text.isEmpty())
        return;
    // Text leaves at once: the keys batched before it go first, so that nothing types out of order.
    client_.input().flush();
    client_.input().send(input::TypedText{text});
}

void KeyInput::releaseAll()
{
    // The map is emptied before sending; keys go up first, then the modifier byte drops to zero.
    for (const auto& [key, code] : std::exchange(pressedKeys_, {}))
        sendKey(code, false);
    heldModifiers_.clear();
    client_.input().setModifiers(0);
}

} // namespace ryn
