#pragma once

#include "platform/x11/x_display.h"

namespace ryn {

// Tells whether the X server has shown another pointer since it last looked, from the notices
// XFixes sends on a change of shape, so that the pointer is read only when it changed. It reads
// every event of its connection, which must serve nothing else that reads events.
class XCursorChanges {
public:
    explicit XCursorChanges(XDisplay& display);

    // True at first, after another pointer was shown, and always without XFixes or a connection.
    bool changed();

private:
    XDisplay& display_;
    // XFixes' first event code; none without the extension.
    int eventBase_ = -1;
    bool first_ = true;
};

} // namespace ryn
