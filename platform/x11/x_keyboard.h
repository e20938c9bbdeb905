#pragma once

#include "platform/x11/key_code_table.h"
#include "platform/x11/x_display.h"

#include <optional>

namespace ryn {

// The keyboard as the X server sees it: which keys give a symbol on the current layout, and the
// Caps Lock state (through XKB).
class XKeyboard {
public:
    // A key and whether Shift must be down for it to give the symbol asked for.
    struct Stroke {
        unsigned keyCode = 0;
        bool shifted = false;
    };

    explicit XKeyboard(XDisplay& display) : display_(display) {}

    // Reads what the server sent since the last call, so that a changed layout is seen.
    void refresh();
    // The key that gives the symbol at its first or second (Shift) level in the active group.
    std::optional<Stroke> strokeFor(XKeySym keySym);
    // A key that gives the symbol at any level in any group.
    std::optional<unsigned> keyCodeFor(XKeySym keySym);
    // The symbol the key gives without modifiers (level 0) in the group that a key event's state
    // names (its bits 13 and 14); 0 for a key that gives none.
    XKeySym unmodifiedSymbol(unsigned keyCode, unsigned eventState);

    // Nothing when the server has no XKB.
    std::optional<bool> capsLock();
    bool setCapsLock(bool on);

    // The symbol that types the character: line breaks are Return, a tab is Tab; nothing for other
    // control characters and for what is no character.
    static std::optional<XKeySym> keySymOfCharacter(char32_t character);

private:
    XDisplay& display_;
};

} // namespace ryn
