#include "platform/x11/x_shm_image.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ryn {

namespace {

size_t pictureBytes(const XImage& image) { return size_t(image.bytes_per_line) * size_t(image.height); }

// Room for areas up to a quarter of the picture; larger ones are read as whole rows.
size_t scratchBytes(const XImage& image) { return pictureBytes(image) / 4; }

} // namespace

struct XShmImage::Segment {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    bool attached = false;
};

std::unique_ptr<XShmImage> XShmImage::create(XDisplay& display, XWindow like, QSize size)
{
    if (display.isLost() || size.isEmpty() || !XShmQueryExtension(display.raw()))
        return nullptr;
    XErrorTrap trap(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display.raw(), like, &attributes))
        return nullptr;
    auto segment = std::make_unique<Segment>();
    segment->image = XShmCreateImage(display.raw(), attributes.visual, unsigned(attributes.depth), ZPixmap, nullptr,
                                     &segment->info, unsigned(size.width()), unsigned(size.height()));
    if (!segment->image)
        return nullptr;
    std::unique_ptr<XShmImage> image(new XShmImage(display, std::move(segment), size));
    Segment& s = *image->segment_;
    // The picture, then room for a narrow area on its way into the picture.
    s.info.shmid = shmget(IPC_PRIVATE, pictureBytes(*s.image) + scratchBytes(*s.image), IPC_CREAT | 0600);
    if (s.info.shmid < 0)
        return nullptr;
    s.info.shmaddr = s.image->data = static_cast<char*>(shmat(s.info.shmid, nullptr, 0));
    // Marked for removal at once: the segment goes away when both ends have detached, even if
    // this process dies.
    shmctl(s.info.shmid, IPC_RMID, nullptr);
    if (s.info.shmaddr == reinterpret_cast<char*>(-1)) {
        s.info.shmaddr = s.image->data = nullptr;
        return nullptr;
    }
    s.info.readOnly = False;
    s.attached = XShmAttach(display.raw(), &s.info) && !trap.failed();
    return s.attached ? std::move(image) : nullptr;
}

XShmImage::XShmImage(XDisplay& display, std::unique_ptr<Segment> segment, QSize size)
    : display_(display)
    , segment_(std::move(segment))
    , size_(size)
{
}

XShmImage::~XShmImage()
{
    if (segment_->attached && !display_.isLost()) {
        XErrorTrap trap(display_);
        // Starting the trap talks to the server, which is where a server gone away is found.
        if (!display_.isLost())
            XShmDetach(display_.raw(), &segment_->info);
    }
    if (segment_->info.shmaddr)
        shmdt(segment_->info.shmaddr);
    if (segment_->image) {
        // The data is the shared segment, not Xlib's to free.
        segment_->image->data = nullptr;
        XDestroyImage(segment_->image);
    }
}

bool XShmImage::grab(XWindow drawable, QPoint origin) { return grabRows(drawable, origin, 0, size_.height()); }

bool XShmImage::grabArea(XWindow drawable, QPoint origin, QRect area, const RowsRead& rowsRead)
{
    XImage& image = *segment_->image;
    const int pixelBytes = image.bits_per_pixel / 8;
    const qsizetype rowBytes = qsizetype(area.width()) * pixelBytes;
    if (area.width() == size_.width() || size_t(rowBytes) * size_t(area.height()) > scratchBytes(image))
        return grabRows(drawable, origin, area.top(), area.height(), rowsRead);
    if (display_.isLost() || !QRect(QPoint(0, 0), size_).contains(area) || area.isEmpty())
        return false;
    // The server writes an area of the image's width and height, rows packed, at the image's data:
    // an image the size of the area over the room after the picture takes it, then its rows move
    // into place.
    char* const data = image.data;
    const int width = image.width;
    const int height = image.height;
    const int bytesPerLine = image.bytes_per_line;
    char* const scratch = data + pictureBytes(image);
    image.data = scratch;
    image.width = area.width();
    image.height = area.height();
    image.bytes_per_line = int(rowBytes);
    const bool grabbed =
        XShmGetImage(display_.raw(), drawable, &image, origin.x() + area.x(), origin.y() + area.y(), AllPlanes);
    image.data = data;
    image.width = width;
    image.height = height;
    image.bytes_per_line = bytesPerLine;
    if (!grabbed)
        return false;
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(data + qsizetype(area.y() + y) * bytesPerLine + qsizetype(area.x()) * pixelBytes,
                    scratch + y * rowBytes, size_t(rowBytes));
    if (rowsRead)
        rowsRead(area.y() + area.height());
    return true;
}

bool XShmImage::grabRows(XWindow drawable, QPoint origin, int top, int count, const RowsRead& rowsRead)
{
    if (display_.isLost() || top < 0 || count <= 0 || top + count > size_.height())
        return false;
    // Through XCB, on Xlib's own connection, which keeps the order of both's requests: Xlib waits
    // for each reply before the next request, XCB lets every band be asked for at once.
    xcb_connection_t* connection = XGetXCBConnection(display_.raw());
    const int bytesPerLine = segment_->image->bytes_per_line;
    const int bandRows = rowsRead ? rowsPerBand : count;
    std::vector<xcb_shm_get_image_cookie_t> bands;
    for (int y = top; y < top + count; y += bandRows)
        bands.push_back(xcb_shm_get_image(connection, xcb_drawable_t(drawable), qint16(origin.x()), qint16(origin.y() + y),
                                          quint16(size_.width()), quint16(std::min(bandRows, top + count - y)),
                                          ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_shm_seg_t(segment_->info.shmseg),
                                          quint32(qsizetype(y) * bytesPerLine)));
    bool grabbed = true;
    for (size_t i = 0; i < bands.size(); ++i) {
        if (!grabbed) {
            xcb_discard_reply(connection, bands[i].sequence);
            continue;
        }
        // An error comes back here instead of a reply, not through Xlib's handler.
        xcb_generic_error_t* error = nullptr;
        xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(connection, bands[i], &error);
        grabbed = reply != nullptr;
        std::free(reply);
        std::free(error);
        if (grabbed && rowsRead)
            rowsRead(std::min(top + int(i + 1) * bandRows, top + count));
    }
    return grabbed;
}

quint8* XShmImage::data() const { return reinterpret_cast<quint8*>(segment_->image->data); }

int XShmImage::stride() const { return segment_->image->bytes_per_line; }

bool XShmImage::isBlueFirst32() const
{
    const XImage& image = *segment_->image;
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xff0000
        && image.green_mask == 0xff00 && image.blue_mask == 0xff;
}

} // namespace ryn
