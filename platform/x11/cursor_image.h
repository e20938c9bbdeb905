#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

namespace ryn {

// One pointer image: what the X server shows now, or a cursor of the cursor theme.
struct CursorImage {
    QSize size;
    QPoint hotSpot;
    // Where the hot spot is on the screen; meaningful only for the pointer shown now.
    QPoint position;
    // The name the cursor was loaded by ("left_ptr", "xterm"); empty when X does not know one.
    QByteArray name;
    // Changes whenever the server shows another cursor; 0 for theme cursors.
    quint32 serial = 0;
    // Premultiplied ARGB, one 32-bit value a pixel, row after row without padding.
    std::vector<quint32> pixels;

    // Where the image covers a picture whose top-left corner is at `origin` on the screen.
    QRect areaIn(QPoint origin) const { return QRect(position - hotSpot - origin, size); }
    // Blends the image over a picture of 32-bit pixels (blue first) whose top-left corner is at
    // `origin` on the screen; what falls outside the picture is left out.
    void drawInto(quint8* pixels, int stride, QSize pictureSize, QPoint origin) const;
};

} // namespace ryn
