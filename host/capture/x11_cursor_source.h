#pragma once

#include "host/capture/cursor_watcher.h"
#include "platform/x11/x_cursor_changes.h"
#include "platform/x11/x_cursor_reader.h"
#include "platform/x11/x_display.h"

#include <memory>

namespace ryn {

// The pointers of the X display: the one shown now and those of the cursor theme. Connects on
// first use, and again after the server went away. Used on the main thread, as the watcher is.
class X11CursorSource final : public CursorSource {
public:
    // Read from the server only when it has shown another pointer since (or the last read found
    // none): the watcher looks ten times a second, and each read is two round trips and the
    // pointer's pixels. The position is the one it had at that read.
    std::optional<CursorImage> currentCursor() override;
    std::optional<CursorTheme> theme() override;
    std::optional<CursorImage> themeCursor(const QByteArray& name) override;

private:
    XCursorReader* reader();

    std::unique_ptr<XDisplay> display_;
    std::unique_ptr<XCursorReader> reader_;
    std::unique_ptr<XCursorChanges> changes_;
    std::optional<CursorImage> shown_;
};

} // namespace ryn
