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
    // The usual 24-bit depth in 32-bit pixels of this machine's byte order is Qt's RGB32 already,
    // row by row; anything else goes pixel by pixel.
    const bool sameLayout = image->bits_per_pixel == 32 && image->byte_order == LSBFirst
                         && image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
    for (int y = 0; y < area.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
        if (sameLayout) {
            const auto* source = reinterpret_cast<const quint32*>(image->data + qsizetype(y) * image->bytes_per_line);
            for (int x = 0; x < area.width(); ++x)
                row[x] = source[x] | 0xff000000u;
            continue;
        }
        for (int x = 0; x < area.width(); ++x)
            row[x] = QRgb(XGetPixel(image, x, y)) | 0xff000000u;
    }
    XDestroyImage(image);
    return copy;
}

} // namespace ryn::test
