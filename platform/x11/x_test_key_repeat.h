#pragma once

#include "platform/x11/x_display.h"

namespace ryn {

// Keeps the X server from repeating the keys that XTEST holds down, for as long as it lives. A
// remote keyboard sends its own repeats, as key presses while the key is down; the server's
// repeats on top of them would type every held key twice as fast, and would go on typing through
// a stalled connection. Only XTEST's own keyboard changes: local keyboards keep repeating.
class XTestKeyRepeat {
public:
    explicit XTestKeyRepeat(XDisplay& display);
    ~XTestKeyRepeat();

    XTestKeyRepeat(const XTestKeyRepeat&) = delete;
    XTestKeyRepeat& operator=(const XTestKeyRepeat&) = delete;

private:
    XDisplay& display_;
    int device_ = -1; // XTEST's keyboard, when this turned its repeating off
};

} // namespace ryn
