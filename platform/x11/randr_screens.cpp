/*
 * Opens a connection of its own, listens for RandR screen, CRTC and output notices, and answers
 * display-rectangle questions from a cached RandrLayout. Each `bounds` call first drains the
 * queued events, and any RandR notice drops the cache. The layout is therefore read again only
 * after a change. `open` checks the extension and selects the notices before any reading.
 */
#include "platform/x11/randr_screens.h"

#include "platform/x11/x_events.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace ryn {

std::unique_ptr<RandrScreens> RandrScreens::open(const QByteArray& displayName)
{
    std::unique_ptr<XDisplay> display = XDisplay::open(displayName);
    int eventBase = 0;
    int errorBase = 0;
    // A missing connection and an absent extension both give null, so callers never hold an
    // instance without RandR.
    if (!display || !XRRQueryExtension(display->raw(), &eventBase, &errorBase))
        return nullptr;
    // Selected before the first reading, so that no change can fall between the two.
    XRRSelectInput(display->raw(), display->root(), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    return std::unique_ptr<RandrScreens>(new RandrScreens(std::move(display), eventBase));
}

RandrScreens::RandrScreens(std::unique_ptr<XDisplay> display, int eventBase)
    : display_(std::move(display)), eventBase_(eventBase)
{
}

std::optional<QRect> RandrScreens::bounds(std::optional<quint32> display)
{
    XEvents::drain(*display_, [this](XEvent& event) {
        // XRRUpdateConfiguration keeps Xlib's own record of the screen size in step with the
        // notice.
        if (event.type == eventBase_ + RRScreenChangeNotify)
            XRRUpdateConfiguration(&event);
        // RRNotify is the highest RandR event offset, so screen, CRTC and output notices all clear
        // the cache.
        if (event.type >= eventBase_ && event.type <= eventBase_ + RRNotify)
            layout_.reset();
    });
    // A failed read leaves `layout_` empty, so the next call tries again.
    if (!layout_)
        layout_ = RandrLayout::read(*display_);
    const auto screen = layout_ ? layout_->screenFor(display) : std::nullopt;
    if (!screen)
        return std::nullopt;
    return screen->bounds;
}

} // namespace ryn
