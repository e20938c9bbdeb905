#pragma once

#include "platform/x11/x_display.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

namespace ryn {

// A picture in memory shared with the X server (MIT-SHM): the server copies a window's or a
// pixmap's pixels straight into it, without sending them through the connection.
class XShmImage {
public:
    // An image of that size in the visual and depth of `like` (a window); null when the server
    // offers no shared memory or the segment cannot be made.
    static std::unique_ptr<XShmImage> create(XDisplay& display, XWindow like, QSize size);
    ~XShmImage();

    XShmImage(const XShmImage&) = delete;
    XShmImage& operator=(const XShmImage&) = delete;

    // Told, while an image is filled from the top down, that its rows above `bottom` are in.
    using RowsRead = std::function<void(int bottom)>;
    // Rows asked for in one request when their arrival is followed.
    static constexpr int rowsPerBand = 64;

    // Fills the image from the drawable, starting at `origin` of it; false on an X error (the
    // drawable is gone, or the area reaches past it). The request waits for its reply, which an
    // error replaces, so no trap (and none of its round trips) is needed.
    bool grab(XWindow drawable, QPoint origin);
    // The same for `count` rows from row `top` of the image only; the other rows keep their pixels.
    // With `rowsRead`, the rows are asked for in bands, all at once, and each band is told as it
    // comes in: the server copies the next band while the caller works on the one it has.
    bool grabRows(XWindow drawable, QPoint origin, int top, int count, const RowsRead& rowsRead = {});
    // The same for one area of the image only. An area narrower than the picture goes through room
    // of its own in the shared memory, so the server copies that area and no more.
    bool grabArea(XWindow drawable, QPoint origin, QRect area, const RowsRead& rowsRead = {});

    quint8* data() const;
    int stride() const;
    QSize size() const { return size_; }
    // 32 bits a pixel, blue first in memory, red in the third byte: what the picture scaler reads.
    bool isBlueFirst32() const;

private:
    struct Segment;
    XShmImage(XDisplay& display, std::unique_ptr<Segment> segment, QSize size);

    XDisplay& display_;
    std::unique_ptr<Segment> segment_;
    QSize size_;
};

} // namespace ryn
