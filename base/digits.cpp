/*
 * Extracts ASCII digits and lays out text in blank-separated groups counted in graphemes, so a
 * base character and its combining marks never split across groups.
 */
#include "base/digits.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace ryn {

namespace {

QStringList graphemesOf(QStringView text)
{
    QStringList graphemes;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    // toNextBoundary yields the end of each grapheme in turn and -1 past the last, so an empty
    // text gives no graphemes.
    for (qsizetype start = 0, end = finder.toNextBoundary(); end != -1; start = end, end = finder.toNextBoundary())
        graphemes.append(text.sliced(start, end - start).toString());
    return graphemes;
}

QString joinedInGroups(const QStringList& graphemes, int groupSize)
{
    // A size below one makes the whole text one group; the max with 1 keeps the loop step
    // positive.
    const qsizetype size = groupSize >= 1 ? groupSize : std::max<qsizetype>(graphemes.size(), 1);
    QStringList groups;
    for (qsizetype at = 0; at < graphemes.size(); at += size)
        groups.append(graphemes.mid(at, size).join(QString()));
    return groups.join(QLatin1Char(' '));
}

} // namespace

QString digitsOf(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            result.append(c);
    }
    return result;
}

QString inGroups(QStringView text, int groupSize)
{
    return joinedInGroups(graphemesOf(text), groupSize);
}

QString inWholeGroups(QStringView text, int groupSize, int groups)
{
    const QStringList graphemes = graphemesOf(text);
    // The qsizetype product avoids int overflow. For "12345" with size 3 and 2 groups, 5 graphemes
    // differ from 6, so the text comes back unchanged.
    if (groupSize < 1 || graphemes.size() != qsizetype(groupSize) * groups)
        return text.toString();
    return joinedInGroups(graphemes, groupSize);
}

} // namespace ryn
