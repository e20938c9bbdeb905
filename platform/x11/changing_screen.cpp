/*
 * Keeps the X root window changing: a 5 ms timer alternates its background between two colours,
 * clearing and flushing each time.
 */
#include "platform/x11/changing_screen.h"

#include <X11/Xlib.h>

namespace ryn {

ChangingScreen::ChangingScreen(XDisplay& display) : display_(display)
{
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        XSetWindowBackground(display_.raw(), display_.root(), (++count_ % 2) ? 0x2060a0 : 0xa06020);
        XClearWindow(display_.raw(), display_.root());
        XFlush(display_.raw());
    });
    timer_.start(5);
}

} // namespace ryn
