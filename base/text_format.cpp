/*
 * Copies the text one character at a time: "%%" becomes one percent sign, each "%d" or "%@" takes
 * the next value while any remain, and everything else is copied unchanged.
 */
#include "base/text_format.h"

namespace ryn {

QString fillPlaceholders(const QString& text, const QStringList& values)
{
    QString filled;
    filled.reserve(text.size());
    // Index of the next value to use. A placeholder met after the last value is copied as its two
    // characters, so "%d of %d%%" with {"3"} gives "3 of %d%".
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar following = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == u'%' && following == u'%') {
            filled += u'%';
            ++i;
        } else if (c == u'%' && (following == u'd' || following == u'@') && next < values.size()) {
            filled += values.at(next++);
            ++i;
        } else {
            filled += c;
        }
    }
    return filled;
}

} // namespace ryn
