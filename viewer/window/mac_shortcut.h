#pragma once

#include <QString>

#include <optional>

namespace ryn {

// One shortcut of the catalogue: a key press with modifiers, or a named action that the host
// carries out itself, or one it cannot.
struct MacShortcut {
    QString nameKey; // text key of the label ("sc." and a name); the shortcut's identity and stored name
    QString icon;    // a name of the symbol table
    QString combo;   // the key combination as shown; never looked up
    quint16 key = 0; // key code of the key pressed (0 where `action` is set)
    quint8 mods = 0; // modifier bits held for the press: command 1, option 2, control 4, shift 8
    std::optional<QString> action; // when present, sent in place of the key press
    // False where no Linux desktop has the shortcut in a form the host can carry out: the tile
    // says so, and the host only logs the action's name.
    bool available = true;

    bool operator==(const MacShortcut&) const = default;
};

} // namespace ryn
