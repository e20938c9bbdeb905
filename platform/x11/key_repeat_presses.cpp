/*
 * Enables XKB detectable autorepeat on the given connection. A null connection, a failed call or a
 * server without support gives false.
 */
#include "platform/x11/key_repeat_presses.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace ryn {

bool repeatKeysAsPresses(_XDisplay* connection)
{
    if (!connection)
        return false;
    Bool supported = False;
    const Bool detectable = XkbSetDetectableAutoRepeat(connection, True, &supported);
    return detectable && supported;
}

} // namespace ryn
