#include "platform/x11/x_cursor_changes.h"

#include "platform/x11/x_events.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <utility>

namespace ryn {

XCursorChanges::XCursorChanges(XDisplay& display) : display_(display)
{
    int errorBase = 0;
    if (!display_.isLost() && XFixesQueryExtension(display_.raw(), &eventBase_, &errorBase)) {
        XFixesSelectCursorInput(display_.raw(), display_.root(), XFixesDisplayCursorNotifyMask);
        // In force before anything else is read: a change the server carried out for another
        // client before it came to this request would go unheard.
        XSync(display_.raw(), False);
    } else {
        eventBase_ = -1;
    }
}

bool XCursorChanges::changed()
{
    bool changed = std::exchange(first_, false) || eventBase_ < 0 || display_.isLost();
    XEvents::drain(display_, [&](XEvent& event) { changed = changed || event.type == eventBase_ + XFixesCursorNotify; });
    return changed;
}

} // namespace ryn
