#pragma once

#include "platform/x11/key_code_table.h"
#include "platform/x11/x_display.h"

#include <chrono>
#include <optional>
#include <vector>

namespace ryn {

// Key codes that the keyboard map leaves without symbols, lent out to type symbols no key gives:
// a code is bound to the symbol (at every shift level) for as long as it is needed, then given
// its empty map back.
//
// Applications read the keyboard map when they get a key event, not when it was sent, so a code
// keeps its binding after its key went up: it is bound anew only once its last key has had
// `reuse` to be read, and given back after `rest` unused (at a later call), or by `restoreAll`.
class SpareKeys {
public:
    struct Timing {
        std::chrono::milliseconds reuse {100};
        std::chrono::milliseconds rest {2000};
    };

    SpareKeys(XDisplay& display, Timing timing);
    ~SpareKeys();

    SpareKeys(const SpareKeys&) = delete;
    SpareKeys& operator=(const SpareKeys&) = delete;

    // A code that gives the symbol, held until `unhold`; nothing when every spare code is held.
    std::optional<unsigned> hold(XKeySym keySym);
    void unhold(unsigned keyCode);
    bool isSpare(unsigned keyCode) const;
    // Gives back the bindings unused for `rest`.
    void restoreIdle();
    // Gives back every binding that no key holds.
    void restoreAll();

private:
    using Clock = std::chrono::steady_clock;
    struct Spare {
        unsigned keyCode = 0;
        std::optional<XKeySym> keySym;
        int holds = 0;
        Clock::time_point lastUse;
    };

    Spare* leastRecentlyUsedFree();
    void bind(Spare& spare, std::optional<XKeySym> keySym);

    XDisplay& display_;
    Timing timing_;
    std::vector<Spare> spares_;
};

} // namespace ryn
