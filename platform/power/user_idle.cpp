/*
 * Asks the X screen-saver extension how long the display has gone without input. Failing to open
 * the display, a missing extension or a failed allocation each give no value.
 */
#include "platform/power/user_idle.h"

#include "platform/x11/x_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace ryn {

std::optional<double> xIdleSeconds(const QByteArray& displayName)
{
    const std::unique_ptr<XDisplay> display = XDisplay::open(displayName);
    if (!display)
        return std::nullopt;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display->raw(), &eventBase, &errorBase))
        return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<double> seconds;
    XErrorTrap trap(*display);
    // The time is kept only when the query succeeds and the error trap reports no failure. The
    // extension gives milliseconds, so 2500 becomes 2.5 seconds.
    if (XScreenSaverQueryInfo(display->raw(), display->root(), info) && !trap.failed())
        seconds = double(info->idle) / 1000.0;
    XFree(info);
    return seconds;
}

} // namespace ryn
