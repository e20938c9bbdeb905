#pragma once

#include <QString>
#include <QStringList>

namespace ryn {

// The one table from the interface's symbol names to glyphs of the Material Icons font, which is
// how icons are drawn everywhere in the application's windows.
struct SymbolTable {
    // The glyph's text, or empty for a name the table does not hold (logged once per name).
    static QString glyph(const QString& name);
    static bool contains(const QString& name);
    static QStringList names();
    // The code point of a known name, 0 otherwise.
    static char32_t codePoint(const QString& name);
};

} // namespace ryn
