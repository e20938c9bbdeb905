/*
 * Synthesises a click of the first button through XTest and reads the pointer position with
 * XQueryPointer, both on the XDisplay's raw connection. clickAt blocks on XSync until the server
 * has processed the events.
 */
#include "platform/x11/pointer_click.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace ryn {

void clickAt(XDisplay& display, QPoint at)
{
    Display* raw = display.raw();
    XTestFakeMotionEvent(raw, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(raw, 1, True, CurrentTime);
    XTestFakeButtonEvent(raw, 1, False, CurrentTime);
    XSync(raw, False);
}

QPoint pointerOn(XDisplay& display)
{
    Window root = 0;
    Window child = 0;
    int x = -1;
    int y = -1;
    int windowX = 0;
    int windowY = 0;
    unsigned int buttons = 0;
    XQueryPointer(display.raw(), display.root(), &root, &child, &x, &y, &windowX, &windowY, &buttons);
    return QPoint(x, y);
}

} // namespace ryn
