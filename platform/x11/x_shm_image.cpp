#include "platform/x11/x_shm_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace ryn {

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
    s.info.shmid = shmget(IPC_PRIVATE, size_t(s.image->bytes_per_line) * size_t(s.image->height), IPC_CREAT | 0600);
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

bool XShmImage::grabRows(XWindow drawable, QPoint origin, int top, int count)
{
    if (display_.isLost() || top < 0 || count <= 0 || top + count > size_.height())
        return false;
    // The server writes at the image's data, counted from the segment's start, for the image's
    // height: pointing the image at the rows, for the while of the request, grabs just them.
    XImage& image = *segment_->image;
    char* const data = image.data;
    image.data = data + qsizetype(top) * image.bytes_per_line;
    image.height = count;
    XErrorTrap trap(display_);
    const bool grabbed =
        XShmGetImage(display_.raw(), drawable, &image, origin.x(), origin.y() + top, AllPlanes) && !trap.failed();
    image.data = data;
    image.height = size_.height();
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
