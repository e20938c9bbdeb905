#pragma once

#include <QString>

#include <algorithm>
#include <vector>

namespace ryn::test {

namespace read_detail {

// Words as the reader's slips leave them comparable: in one case, without blanks and punctuation
// (an ellipsis comes as three dots, one or none; a dash as a hyphen or nothing), figures kept
// apart by a dot where anything stood between them, as in an address. A slashed zero reads as @.
inline QString comparable(const QString& words)
{
    QString kept;
    bool apart = false;
    for (QChar c : words.toCaseFolded()) {
        if (c == u'@')
            c = u'0';
        if (!c.isLetterOrNumber()) {
            apart = true;
            continue;
        }
        if (apart && c.isDigit() && !kept.isEmpty() && kept.back().isDigit())
            kept += u'.';
        kept += c;
        apart = false;
    }
    return kept;
}

// Figures, and what keeps them apart, are read right or not at all: an address or a size one
// figure off is another one.
inline bool figure(QChar c)
{
    return c.isDigit() || c == u'.';
}

inline bool alike(QChar asked, QChar read)
{
    return asked == read || (asked == u'0' && read == u'o') || (asked == u'o' && read == u'0');
}

} // namespace read_detail

// Whether `shown`, words tesseract read on the screen, holds `words` as a person reads them: in any
// case and punctuation, the reader's blanks aside, and with a letter read wrong, dropped or added
// for every ten letters of `words`, no more; every figure right. Notices that differ in a word
// still differ.
inline bool reads(const QString& shown, const QString& words)
{
    using namespace read_detail;
    const QString asked = comparable(words);
    const QString read = comparable(shown);
    const int slips = int(std::count_if(asked.begin(), asked.end(), [](QChar c) { return c.isLetter(); })) / 10;
    const int never = slips + 1;
    const auto slip = [&](QChar c) { return figure(c) ? never : 1; };
    // row[at]: the fewest slips with which the part of `asked` gone through reads as a stretch of
    // `read` that ends at `at`; where that stretch starts is free.
    std::vector<int> row(read.size() + 1, 0);
    for (const QChar wanted : asked) {
        std::vector<int> next(read.size() + 1);
        next[0] = std::min(never, row[0] + slip(wanted));
        for (qsizetype at = 1; at <= read.size(); ++at) {
            const QChar seen = read[at - 1];
            const int replaced = alike(wanted, seen) ? 0 : std::max(slip(wanted), slip(seen));
            next[at] = std::min({never, row[at - 1] + replaced, row[at] + slip(wanted), next[at - 1] + slip(seen)});
        }
        row = std::move(next);
    }
    return *std::min_element(row.begin(), row.end()) <= slips;
}

} // namespace ryn::test
