#pragma once

#include <QtGlobal>

#include <optional>

namespace ryn {

using XKeySym = unsigned long;

// Keys travel between machines as the virtual key codes of the Apple keyboard: codes of key
// positions on its US (ANSI) layout, 0x00 for the key labelled A up to 0x7E for the up arrow. This
// table maps each code to the X key symbol of that key on a US layout and back. The keys of a PC
// keyboard that an Apple keyboard lacks take the codes an Apple system gives them: Print Screen,
// Scroll Lock and Pause are F13, F14 and F15, Insert is Help, Num Lock is the keypad's Clear, the
// Windows keys are Command and Alt is Option.
struct KeyCodeTable {
    static constexpr quint16 shift = 0x38;
    static constexpr quint16 rightShift = 0x3C;
    static constexpr quint16 capsLock = 0x39;
    static constexpr quint16 command = 0x37;
    static constexpr quint16 option = 0x3A;
    static constexpr quint16 control = 0x3B;

    // The symbol the key at that position gives without modifiers; nothing for a code of no key.
    static std::optional<XKeySym> keySym(quint16 code);
    // The position of the key that gives the symbol. Besides each key's own symbol it takes the
    // ones a key gives with Shift (upper-case letters, "!" for the 1 key) or with Num Lock off
    // (KP_Home for keypad 7), as a keyboard's key events report them.
    static std::optional<quint16> code(XKeySym keySym);
};

} // namespace ryn
