/*
 * Lends out key codes whose keyboard-map rows hold only NoSymbol. The constructor collects them.
 * `hold` reuses a code already bound to the symbol, or else rebinds an unheld code (an unbound one
 * first, otherwise the least recently used) after its `reuse` delay. `unhold` counts holds down.
 * `restoreIdle`, `restoreAll` and the destructor bind codes back to NoSymbol.
 */
#include "platform/x11/spare_keys.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <thread>

namespace ryn {

SpareKeys::SpareKeys(XDisplay& display, Timing timing) : display_(display), timing_(timing)
{
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display_.raw(), &first, &last);
    int perCode = 0;
    // The map is one flat array with `perCode` symbols per code, so a code's row starts at (code -
    // first) * perCode.
    KeySym* map = XGetKeyboardMapping(display_.raw(), static_cast<KeyCode>(first), last - first + 1, &perCode);
    if (!map)
        return;
    for (int code = first; code <= last; ++code) {
        const KeySym* symbols = map + (code - first) * perCode;
        // Only codes empty at every level are taken, so no key the map already uses is touched.
        if (std::all_of(symbols, symbols + perCode, [](KeySym symbol) { return symbol == NoSymbol; }))
            spares_.push_back(Spare {static_cast<unsigned>(code), std::nullopt, 0, {}});
    }
    XFree(map);
}

SpareKeys::~SpareKeys()
{
    for (Spare& spare : spares_) {
        if (spare.keySym)
            bind(spare, std::nullopt);
    }
    // Flushes so the unbinding requests are sent before the object goes.
    XFlush(display_.raw());
}

std::optional<unsigned> SpareKeys::hold(XKeySym keySym)
{
    const auto bound = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& spare) { return spare.keySym == keySym; });
    // A code already bound to the symbol is shared even while held, and its hold count rises.
    Spare* spare = bound != spares_.end() ? &*bound : leastRecentlyUsedFree();
    if (!spare)
        return std::nullopt;
    if (spare->keySym != keySym) {
        if (spare->keySym) {
            // XSync sends and completes earlier requests before the wait begins.
            XSync(display_.raw(), False);
            // For example, last used 30 ms ago with a `reuse` of 100 ms, this waits about 70 ms.
            std::this_thread::sleep_until(spare->lastUse + timing_.reuse);
        }
        bind(*spare, keySym);
    }
    ++spare->holds;
    spare->lastUse = Clock::now();
    return spare->keyCode;
}

void SpareKeys::unhold(unsigned keyCode)
{
    for (Spare& spare : spares_) {
        // The `holds > 0` test keeps an extra `unhold` from driving the count negative.
        if (spare.keyCode == keyCode && spare.holds > 0) {
            --spare.holds;
            spare.lastUse = Clock::now();
        }
    }
}

bool SpareKeys::isSpare(unsigned keyCode) const
{
    return std::any_of(spares_.begin(), spares_.end(), [&](const Spare& spare) { return spare.keyCode == keyCode; });
}

void SpareKeys::restoreIdle()
{
    const Clock::time_point now = Clock::now();
    for (Spare& spare : spares_) {
        if (spare.keySym && spare.holds == 0 && now - spare.lastUse >= timing_.rest)
            bind(spare, std::nullopt);
    }
}

void SpareKeys::restoreAll()
{
    for (Spare& spare : spares_) {
        if (spare.keySym && spare.holds == 0)
            bind(spare, std::nullopt);
    }
}

SpareKeys::Spare* SpareKeys::leastRecentlyUsedFree()
{
    Spare* best = nullptr;
    for (Spare& spare : spares_) {
        if (spare.holds > 0)
            continue;
        // An unbound free code needs no wait, so it is taken at once.
        if (!spare.keySym)
            return &spare;
        if (!best || spare.lastUse < best->lastUse)
            best = &spare;
    }
    return best;
}

void SpareKeys::bind(Spare& spare, std::optional<XKeySym> keySym)
{
    // The same symbol at both shift levels, so that a held Shift does not change what it types.
    KeySym symbols[2] = {keySym.value_or(NoSymbol), keySym.value_or(NoSymbol)};
    // Writes one code with 2 symbols per code, replacing that row of the map.
    XChangeKeyboardMapping(display_.raw(), static_cast<int>(spare.keyCode), 2, symbols, 1);
    spare.keySym = keySym;
}

} // namespace ryn
