#include "viewer/window/testing/screen_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ryn::test {

QImage screenPixels(XDisplay& display, const QRect& area)
{
    XImage* image = XGetImage(display.raw(), display.root(), area.x(), area.y(), unsigned(area.width()),
                              unsigned(area.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage copy(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x)
            copy.setPixel(x, y, QRgb(XGetPixel(image, x, y)) | 0xff000000u);
    }
    XDestroyImage(image);
    return copy;
}

} // namespace ryn::test
