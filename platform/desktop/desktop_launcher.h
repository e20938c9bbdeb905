#pragma once

#include "platform/desktop/desktop_entry.h"

namespace ryn {

// Starts the program of a desktop entry from its argument list, detached from this process and
// never through a shell. False when it could not be started.
struct DesktopLauncher {
    static bool launch(const DesktopEntry& entry);
};

} // namespace ryn
