#pragma once

#include <QStringView>

namespace ryn {

// The clipboard texts a session exchanges, and how each side measures them.
struct ClipboardText {
    // Longer texts stay on the machine they were copied on.
    static constexpr qsizetype maxLength = 99999;
    // The UTF-8 of the longest text taken: nothing longer needs reading, or inflating, to know it
    // is too long.
    static constexpr qsizetype maxBytes = maxLength * 4;

    // Unicode characters (code points): the host's measure.
    static qsizetype characters(QStringView text);
    // Characters as the user sees them (extended grapheme clusters): the viewer's measure, so that
    // a letter with its accents or a composed emoji counts once.
    static qsizetype graphemes(QStringView text);
};

} // namespace ryn
