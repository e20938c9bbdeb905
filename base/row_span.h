#pragma once

#include <QList>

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
};

} // namespace ryn
