/*
 * Translates between the Apple virtual key codes described in the header and X key symbols, using
 * two constant tables that are searched linearly. `keys` holds each key's unmodified symbol and
 * serves both directions. `otherSymbols` adds the shifted, Num-Lock-off and alternate names, and
 * only `code` consults it, and only after `keys` finds nothing. Upper-case Latin letters are
 * folded to lower case before either search, so `code` accepts both cases while `keySym` only ever
 * returns a symbol from `keys`. Nothing is kept beyond the constant tables, so calls need no setup
 * and no particular order.
 */
#include "platform/x11/key_code_table.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>

namespace ryn {

namespace {

// One row of either table. The same shape serves the forward lookup (code to symbol) and the
// reverse one (symbol to code).
struct KeyPair {
    quint16 code;
    XKeySym keySym;
};

// Each key position with the symbol it gives on a US layout; one entry per code and per symbol.
constexpr std::array keys {
    KeyPair {0x00, XK_a}, KeyPair {0x01, XK_s}, KeyPair {0x02, XK_d}, KeyPair {0x03, XK_f},
    KeyPair {0x04, XK_h}, KeyPair {0x05, XK_g}, KeyPair {0x06, XK_z}, KeyPair {0x07, XK_x},
    KeyPair {0x08, XK_c}, KeyPair {0x09, XK_v}, KeyPair {0x0A, XK_section}, KeyPair {0x0B, XK_b},
    KeyPair {0x0C, XK_q}, KeyPair {0x0D, XK_w}, KeyPair {0x0E, XK_e}, KeyPair {0x0F, XK_r},
    KeyPair {0x10, XK_y}, KeyPair {0x11, XK_t}, KeyPair {0x12, XK_1}, KeyPair {0x13, XK_2},
    KeyPair {0x14, XK_3}, KeyPair {0x15, XK_4}, KeyPair {0x16, XK_6}, KeyPair {0x17, XK_5},
    KeyPair {0x18, XK_equal}, KeyPair {0x19, XK_9}, KeyPair {0x1A, XK_7}, KeyPair {0x1B, XK_minus},
    KeyPair {0x1C, XK_8}, KeyPair {0x1D, XK_0}, KeyPair {0x1E, XK_bracketright}, KeyPair {0x1F, XK_o},
    KeyPair {0x20, XK_u}, KeyPair {0x21, XK_bracketleft}, KeyPair {0x22, XK_i}, KeyPair {0x23, XK_p},
    KeyPair {0x24, XK_Return}, KeyPair {0x25, XK_l}, KeyPair {0x26, XK_j}, KeyPair {0x27, XK_apostrophe},
    KeyPair {0x28, XK_k}, KeyPair {0x29, XK_semicolon}, KeyPair {0x2A, XK_backslash}, KeyPair {0x2B, XK_comma},
    KeyPair {0x2C, XK_slash}, KeyPair {0x2D, XK_n}, KeyPair {0x2E, XK_m}, KeyPair {0x2F, XK_period},
    KeyPair {0x30, XK_Tab}, KeyPair {0x31, XK_space}, KeyPair {0x32, XK_grave}, KeyPair {0x33, XK_BackSpace},
    KeyPair {0x35, XK_Escape}, KeyPair {0x36, XK_Super_R}, KeyPair {0x37, XK_Super_L}, KeyPair {0x38, XK_Shift_L},
    KeyPair {0x39, XK_Caps_Lock}, KeyPair {0x3A, XK_Alt_L}, KeyPair {0x3B, XK_Control_L},
    KeyPair {0x3C, XK_Shift_R}, KeyPair {0x3D, XK_Alt_R}, KeyPair {0x3E, XK_Control_R},
    KeyPair {0x40, XK_F17}, KeyPair {0x41, XK_KP_Decimal}, KeyPair {0x43, XK_KP_Multiply},
    KeyPair {0x45, XK_KP_Add}, KeyPair {0x47, XK_Num_Lock}, KeyPair {0x48, XF86XK_AudioRaiseVolume},
    KeyPair {0x49, XF86XK_AudioLowerVolume}, KeyPair {0x4A, XF86XK_AudioMute}, KeyPair {0x4B, XK_KP_Divide},
    KeyPair {0x4C, XK_KP_Enter}, KeyPair {0x4E, XK_KP_Subtract}, KeyPair {0x4F, XK_F18}, KeyPair {0x50, XK_F19},
    KeyPair {0x51, XK_KP_Equal}, KeyPair {0x52, XK_KP_0}, KeyPair {0x53, XK_KP_1}, KeyPair {0x54, XK_KP_2},
    KeyPair {0x55, XK_KP_3}, KeyPair {0x56, XK_KP_4}, KeyPair {0x57, XK_KP_5}, KeyPair {0x58, XK_KP_6},
    KeyPair {0x59, XK_KP_7}, KeyPair {0x5A, XK_F20}, KeyPair {0x5B, XK_KP_8}, KeyPair {0x5C, XK_KP_9},
    KeyPair {0x60, XK_F5}, KeyPair {0x61, XK_F6}, KeyPair {0x62, XK_F7}, KeyPair {0x63, XK_F3},
    KeyPair {0x64, XK_F8}, KeyPair {0x65, XK_F9}, KeyPair {0x67, XK_F11}, KeyPair {0x69, XK_Print},
    KeyPair {0x6A, XK_F16}, KeyPair {0x6B, XK_Scroll_Lock}, KeyPair {0x6D, XK_F10}, KeyPair {0x6E, XK_Menu},
    KeyPair {0x6F, XK_F12}, KeyPair {0x71, XK_Pause}, KeyPair {0x72, XK_Insert}, KeyPair {0x73, XK_Home},
    KeyPair {0x74, XK_Prior}, KeyPair {0x75, XK_Delete}, KeyPair {0x76, XK_F4}, KeyPair {0x77, XK_End},
    KeyPair {0x78, XK_F2}, KeyPair {0x79, XK_Next}, KeyPair {0x7A, XK_F1}, KeyPair {0x7B, XK_Left},
    KeyPair {0x7C, XK_Right}, KeyPair {0x7D, XK_Down}, KeyPair {0x7E, XK_Up},
};

// Other symbols that the keys above report: shifted, with Num Lock off, or under another name.
constexpr std::array otherSymbols {
    KeyPair {0x12, XK_exclam}, KeyPair {0x13, XK_at}, KeyPair {0x14, XK_numbersign}, KeyPair {0x15, XK_dollar},
    KeyPair {0x17, XK_percent}, KeyPair {0x16, XK_asciicircum}, KeyPair {0x1A, XK_ampersand},
    KeyPair {0x1C, XK_asterisk}, KeyPair {0x19, XK_parenleft}, KeyPair {0x1D, XK_parenright},
    KeyPair {0x1B, XK_underscore}, KeyPair {0x18, XK_plus}, KeyPair {0x21, XK_braceleft},
    KeyPair {0x1E, XK_braceright}, KeyPair {0x2A, XK_bar}, KeyPair {0x29, XK_colon}, KeyPair {0x27, XK_quotedbl},
    KeyPair {0x2B, XK_less}, KeyPair {0x2F, XK_greater}, KeyPair {0x2C, XK_question}, KeyPair {0x32, XK_asciitilde},
    KeyPair {0x30, XK_ISO_Left_Tab}, KeyPair {0x52, XK_KP_Insert}, KeyPair {0x53, XK_KP_End},
    KeyPair {0x54, XK_KP_Down}, KeyPair {0x55, XK_KP_Next}, KeyPair {0x56, XK_KP_Left}, KeyPair {0x57, XK_KP_Begin},
    KeyPair {0x58, XK_KP_Right}, KeyPair {0x59, XK_KP_Home}, KeyPair {0x5B, XK_KP_Up}, KeyPair {0x5C, XK_KP_Prior},
    KeyPair {0x41, XK_KP_Delete}, KeyPair {0x3A, XK_Meta_L}, KeyPair {0x3D, XK_Meta_R},
    KeyPair {0x3D, XK_ISO_Level3_Shift}, KeyPair {0x69, XK_Sys_Req}, KeyPair {0x71, XK_Break},
    KeyPair {0x69, XK_F13}, KeyPair {0x6B, XK_F14}, KeyPair {0x71, XK_F15}, KeyPair {0x72, XK_Help},
};

// A linear scan for the first row `matches` accepts. The table is taken as `auto` because `keys`
// and `otherSymbols` are std::arrays of different lengths, and so of different types. The returned
// pointer points into a constexpr table, so it stays valid for the whole run.
const KeyPair* find(const auto& table, auto matches)
{
    const auto found = std::find_if(table.begin(), table.end(), matches);
    // Turns end() into nullptr so callers test a single value instead of comparing iterators.
    return found == table.end() ? nullptr : &*found;
}

// Reverse lookup in one table: the code of the first row that carries `keySym`. In `otherSymbols`
// several rows share a code (0x69 for both Sys_Req and F13, for example). That only matters in
// this direction, because `keySym` never searches `otherSymbols`.
std::optional<quint16> codeIn(const auto& table, XKeySym keySym)
{
    const KeyPair* pair = find(table, [&](const KeyPair& each) { return each.keySym == keySym; });
    return pair ? std::optional<quint16>(pair->code) : std::nullopt;
}

} // namespace

// Searches `keys` only, so a code yields its unmodified symbol: keySym(0x12) is XK_1, never
// XK_exclam. A code in a gap such as 0x34, or one above 0x7E, finds no row and gives nullopt.
std::optional<XKeySym> KeyCodeTable::keySym(quint16 code)
{
    const KeyPair* pair = find(keys, [&](const KeyPair& each) { return each.code == code; });
    return pair ? std::optional<XKeySym>(pair->keySym) : std::nullopt;
}

std::optional<quint16> KeyCodeTable::code(XKeySym keySym)
{
    // `keys` lists only lower-case letters, so XK_A..XK_Z are shifted onto XK_a..XK_z by the
    // constant offset XK_a - XK_A. For example, XK_Z becomes XK_z and then finds code 0x06. Other
    // upper-case symbols are not folded.
    if (keySym >= XK_A && keySym <= XK_Z)
        keySym += XK_a - XK_A;
    // `keys` is searched first so that a key's own symbol maps to its own code. This keeps
    // code(keySym(c)) == c for every code c that `keys` holds.
    if (const std::optional<quint16> own = codeIn(keys, keySym))
        return own;
    // Only the symbols a key gives under Shift, with Num Lock off, or under another name reach
    // this search. These lookups are one-way: XK_exclam gives 0x12, but keySym(0x12) is XK_1.
    // Likewise XK_F13 gives 0x69, whose own symbol is XK_Print.
    return codeIn(otherSymbols, keySym);
}

} // namespace ryn
