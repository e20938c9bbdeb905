#include "platform/codec/nv12_converter.h"

#include "platform/codec/nv12_rows.h"

#include <algorithm>

namespace ryn {

namespace {

const quint32* pixelRow(const ScreenPixels& source, int y)
{
    return reinterpret_cast<const quint32*>(source.data + qsizetype(y) * source.stride);
}

} // namespace

QRect Nv12Converter::affectedArea(QRect changed, QSize size)
{
    const QRect inside = changed.intersected(QRect(QPoint(0, 0), size));
    if (inside.isEmpty())
        return {};
    // Chroma row k reads rows 2k-1 to 2k+2: a change of rows [top, bottom) reaches the chroma rows
    // from (top-1)/2 to bottom/2, rounded down.
    const int top = std::max(0, (inside.top() - 1) >> 1) * 2;
    const int bottom = std::min(size.height(), ((inside.top() + inside.height()) >> 1) * 2 + 2);
    const int left = inside.left() & ~1;
    const int right = std::min(size.width(), (inside.left() + inside.width() + 1) & ~1);
    return QRect(left, top, right - left, bottom - top);
}

void Nv12Converter::convert(const ScreenPixels& source, const NV12Planes& target, QRect area)
{
    const int left = area.left();
    const int width = area.width();
    const int lastRow = source.size.height() - 1;
    const auto row = [&](int y) { return pixelRow(source, std::clamp(y, 0, lastRow)) + left; };
    const Nv12Rows& rows = Nv12Rows::fastest();
    // Row by row, so that the rows a chroma row reads are still in the cache from its luma rows.
    for (int k = area.top() / 2; k < (area.top() + area.height()) / 2; ++k) {
        for (const int y : {2 * k, 2 * k + 1})
            rows.luma(row(y), target.luma + qsizetype(y) * target.lumaStride + left, width);
        rows.chroma(row(2 * k - 1), row(2 * k), row(2 * k + 1), row(2 * k + 2),
                    target.chroma + qsizetype(k) * target.chromaStride + left, width / 2);
    }
}

} // namespace ryn
