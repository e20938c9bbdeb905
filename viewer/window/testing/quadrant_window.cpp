/*
 * Paints the quadrants into an off-screen pixmap and sets it as the window's background, so the X
 * server redraws them itself whenever the window is exposed.
 */
#include "viewer/window/testing/quadrant_window.h"

#include <X11/Xlib.h>

namespace ryn::test {

void paintQuadrants(XDisplay& display, XWindow window, QSize size, const Quadrants& quadrants)
{
    Display* raw = display.raw();
    const Pixmap pixmap = XCreatePixmap(raw, window, unsigned(size.width()), unsigned(size.height()),
                                        unsigned(DefaultDepth(raw, DefaultScreen(raw))));
    const GC gc = XCreateGC(raw, pixmap, 0, nullptr);
    const int halfWidth = size.width() / 2;
    const int halfHeight = size.height() / 2;
    for (int i = 0; i < 4; ++i) {
        XSetForeground(raw, gc, quadrants.colours[size_t(i)]);
        XFillRectangle(raw, pixmap, gc, (i % 2) * halfWidth, (i / 2) * halfHeight, unsigned(halfWidth),
                       unsigned(halfHeight));
    }
    // The server keeps its own copy of the background, so the GC and pixmap are freed next; XSync
    // waits until the server has done all of it.
    XSetWindowBackgroundPixmap(raw, window, pixmap);
    XClearWindow(raw, window);
    XFreeGC(raw, gc);
    XFreePixmap(raw, pixmap);
    XSync(raw, False);
}

} // namespace ryn::test
