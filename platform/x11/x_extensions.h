#pragma once

#include "platform/x11/x_display.h"

namespace ryn {

struct XExtensions {
    // Whether the X server offers the extension of that name ("MIT-SHM", "DAMAGE", "XTEST", ...).
    static bool has(XDisplay& display, const char* name);
};

} // namespace ryn
