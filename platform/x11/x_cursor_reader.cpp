#include "platform/x11/x_cursor_reader.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace ryn {

XCursorReader::XCursorReader(XDisplay& display) : display_(display)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 2;
    int minor = 0;
    // The cursor's name comes with version 2; the version must be asked once per connection.
    hasFixes_ = !display_.isLost() && XFixesQueryExtension(display_.raw(), &eventBase, &errorBase)
        && XFixesQueryVersion(display_.raw(), &major, &minor) && major >= 2;
}

std::optional<CursorImage> XCursorReader::current()
{
    if (!hasFixes_ || display_.isLost())
        return std::nullopt;
    XErrorTrap trap(display_);
    XFixesCursorImage* image = XFixesGetCursorImage(display_.raw());
    if (!image)
        return std::nullopt;
    CursorImage cursor;
    cursor.size = QSize(image->width, image->height);
    cursor.hotSpot = QPoint(image->xhot, image->yhot);
    cursor.position = QPoint(image->x, image->y);
    cursor.serial = quint32(image->cursor_serial);
    if (image->name)
        cursor.name = QByteArray(image->name);
    // XFixes hands each 32-bit pixel in a long.
    cursor.pixels.assign(image->pixels, image->pixels + size_t(image->width) * image->height);
    XFree(image);
    return cursor;
}

std::optional<CursorTheme> XCursorReader::theme() const
{
    if (display_.isLost())
        return std::nullopt;
    // Both are read once per connection and kept by libXcursor: no round trip.
    const char* name = XcursorGetTheme(display_.raw());
    return CursorTheme{name ? QByteArray(name) : QByteArray(), XcursorGetDefaultSize(display_.raw())};
}

std::optional<CursorImage> XCursorReader::themeCursor(const QByteArray& name)
{
    const std::optional<CursorTheme> loaded = theme();
    if (!loaded)
        return std::nullopt;
    XcursorImages* images = XcursorLibraryLoadImages(name.constData(),
                                                     loaded->name.isEmpty() ? nullptr : loaded->name.constData(),
                                                     loaded->size);
    if (!images)
        return std::nullopt;
    std::optional<CursorImage> cursor;
    if (images->nimage > 0) {
        // The first picture of an animated cursor is the one shown first.
        const XcursorImage* image = images->images[0];
        cursor.emplace();
        cursor->size = QSize(int(image->width), int(image->height));
        cursor->hotSpot = QPoint(int(image->xhot), int(image->yhot));
        cursor->name = name;
        cursor->pixels.assign(image->pixels, image->pixels + size_t(image->width) * image->height);
    }
    XcursorImagesDestroy(images);
    return cursor;
}

} // namespace ryn
