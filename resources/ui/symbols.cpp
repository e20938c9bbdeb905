/*
 * Passes QML glyph lookups to the shared static symbol table.
 */
#include "resources/ui/symbols.h"

#include "resources/ui/symbol_table.h"

namespace ryn {

QString Symbols::glyph(const QString& name) const
{
    return SymbolTable::glyph(name);
}

} // namespace ryn
