/*
 * Makes the X server act as if the user had touched the input: it resets the screen saver's wait,
 * turns DPMS displays on where the extension allows, and flushes.
 */
#include "platform/x11/user_activity.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace ryn {

void declareUserActivity(XDisplay& display)
{
    if (display.isLost())
        return;
    Display* raw = display.raw();
    XErrorTrap trap(display);
    XForceScreenSaver(raw, ScreenSaverReset);
    int eventBase = 0;
    int errorBase = 0;
    if (DPMSQueryExtension(raw, &eventBase, &errorBase) && DPMSCapable(raw))
        DPMSForceLevel(raw, DPMSModeOn);
    XFlush(raw);
}

} // namespace ryn
