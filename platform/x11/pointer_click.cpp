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

} // namespace ryn
