/*
 * Counts a text two ways: in code points, by walking its UTF-16 units, and in grapheme clusters,
 * with Qt's boundary finder.
 */
#include "protocol/session/clipboard_text.h"

#include <QTextBoundaryFinder>

namespace ryn {

qsizetype ClipboardText::characters(QStringView text)
{
    qsizetype count = 0;
    for (const QChar unit : text)
        count += unit.isLowSurrogate() ? 0 : 1;
    return count;
}

qsizetype ClipboardText::graphemes(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace ryn
