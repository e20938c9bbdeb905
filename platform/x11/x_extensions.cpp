/*
 * Answers whether the X server offers a named extension, false at once on a lost connection.
 */
#include "platform/x11/x_extensions.h"

#include <X11/Xlib.h>

namespace ryn {

bool XExtensions::has(XDisplay& display, const char* name)
{
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    return !display.isLost() && XQueryExtension(display.raw(), name, &opcode, &eventBase, &errorBase);
}

} // namespace ryn
