/*
 * Serves the X display's pointer and cursor theme over one connection opened on first use; every
 * call goes through reader(), which reopens a lost connection, and the shown pointer stays cached
 * until the change watcher reports another.
 */
#include "host/capture/x11_cursor_source.h"

namespace ryn {

XCursorReader* X11CursorSource::reader()
{
    if (display_ && !display_->isLost())
        return reader_.get();
    // Released before the display they were built on is replaced, and the cached pointer with
    // them.
    changes_.reset();
    reader_.reset();
    shown_.reset();
    display_ = XDisplay::open();
    if (display_) {
        reader_ = std::make_unique<XCursorReader>(*display_);
        changes_ = std::make_unique<XCursorChanges>(*display_);
    }
    return reader_.get();
}

std::optional<CursorImage> X11CursorSource::currentCursor()
{
    XCursorReader* cursors = reader();
    if (!cursors)
        return std::nullopt;
    if (changes_->changed() || !shown_)
        shown_ = cursors->current();
    return shown_;
}

std::optional<CursorTheme> X11CursorSource::theme()
{
    XCursorReader* cursors = reader();
    return cursors ? cursors->theme() : std::nullopt;
}

std::optional<CursorImage> X11CursorSource::themeCursor(const QByteArray& name)
{
    XCursorReader* cursors = reader();
    return cursors ? cursors->themeCursor(name) : std::nullopt;
}

} // namespace ryn
