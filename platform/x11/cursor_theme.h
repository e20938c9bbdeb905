#pragma once

#include <QByteArray>

namespace ryn {

// The cursor theme the desktop's clients load their pointers from, and the size they load them at.
struct CursorTheme {
    // Empty for libXcursor's own default theme.
    QByteArray name;
    int size = 0;

    friend bool operator==(const CursorTheme&, const CursorTheme&) = default;
};

} // namespace ryn
