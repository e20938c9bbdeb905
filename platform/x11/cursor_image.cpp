/*
 * Blends a premultiplied ARGB cursor image onto a 32-bit picture, clipping the image to the part
 * that falls inside the picture.
 */
#include "platform/x11/cursor_image.h"

namespace ryn {

void CursorImage::drawInto(quint8* target, int stride, QSize pictureSize, QPoint origin) const
{
    const QRect area = areaIn(origin);
    const QRect visible = area.intersected(QRect(QPoint(0, 0), pictureSize));
    // A pixel buffer shorter than width × height is skipped, so indexing never reads past it.
    if (visible.isEmpty() || pixels.size() < size_t(size.width()) * size_t(size.height()))
        return;
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        const quint32* source = &pixels[size_t(y - area.top()) * size_t(size.width()) + size_t(visible.left() - area.left())];
        quint8* out = target + qsizetype(y) * stride + qsizetype(visible.left()) * 4;
        for (int x = 0; x < visible.width(); ++x, ++source, out += 4) {
            const quint32 argb = *source;
            const quint32 keep = 255 - (argb >> 24);
            // Premultiplied: the image's colour plus what its transparency lets through.
            out[0] = quint8((argb & 0xff) + (out[0] * keep + 127) / 255);
            out[1] = quint8((argb >> 8 & 0xff) + (out[1] * keep + 127) / 255);
            out[2] = quint8((argb >> 16 & 0xff) + (out[2] * keep + 127) / 255);
        }
    }
}

} // namespace ryn
