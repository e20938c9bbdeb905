#pragma once

#include <QList>
#include <QRect>

#include <algorithm>

namespace ryn {

// Rows [top, bottom) of a picture.
struct RowSpan {
    int top = 0;
    int bottom = 0;

    // The rows of the spans, in order, overlapping and touching spans joined, empty ones dropped.
    static QList<RowSpan> merged(QList<RowSpan> spans)
    {
        std::sort(spans.begin(), spans.end(), [](const RowSpan& a, const RowSpan& b) { return a.top < b.top; });
        QList<RowSpan> out;
        for (const RowSpan& span : std::as_const(spans)) {
            if (span.bottom <= span.top)
                continue;
            if (!out.isEmpty() && span.top <= out.last().bottom)
                out.last().bottom = std::max(out.last().bottom, span.bottom);
            else
                out.append(span);
        }
        return out;
    }

    // The areas joined where they share or touch rows: one area for each run of such rows, across
    // the columns of the areas in it; in order from the top, none sharing a row with another.
    static QList<QRect> joinedAreas(const QList<QRect>& areas)
    {
        QList<RowSpan> spans;
        for (const QRect& area : areas)
            if (!area.isEmpty())
                spans.append({area.top(), area.top() + area.height()});
        QList<QRect> out;
        for (const RowSpan& span : merged(spans)) {
            QRect columns;
            for (const QRect& area : areas)
                if (!area.isEmpty() && area.top() < span.bottom && span.top < area.top() + area.height())
                    columns = columns.united(area);
            out.append(QRect(columns.left(), span.top, columns.width(), span.bottom - span.top));
        }
        return out;
    }
};

} // namespace ryn
