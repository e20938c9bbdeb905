/*
 * Turns a name into one line by blanking line and paragraph separators and control characters,
 * collapsing and trimming whitespace, and cutting a long result with an ellipsis.
 */
#include "viewer/window/single_line.h"

namespace ryn {

QString singleLine(const QString& name, qsizetype longest)
{
    QString line = name;
    for (QChar& c : line) {
        if (c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph
            || c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    line = line.simplified();
    // With longest 5, "abcdefg" becomes "abcd" plus the ellipsis, five characters in all.
    if (line.size() > longest)
        line = line.left(longest - 1) + QChar(0x2026);
    return line;
}

} // namespace ryn
