#pragma once

#include "platform/x11/cursor_image.h"
#include "platform/x11/cursor_theme.h"
#include "platform/x11/x_display.h"

#include <optional>

namespace ryn {

// Reads pointer images on one connection: the one the X server shows now (XFixes), and those of
// the desktop's cursor theme at the size the desktop's clients load them (libXcursor).
class XCursorReader {
public:
    explicit XCursorReader(XDisplay& display);

    // Nothing without XFixes, or when the server shows no pointer.
    std::optional<CursorImage> current();
    // The theme and size themeCursor reads; nothing when the display is lost.
    std::optional<CursorTheme> theme() const;
    // Nothing when the theme has no cursor of that name.
    std::optional<CursorImage> themeCursor(const QByteArray& name);

private:
    XDisplay& display_;
    bool hasFixes_ = false;
};

} // namespace ryn
