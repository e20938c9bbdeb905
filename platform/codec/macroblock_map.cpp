/*
 * Turns changed rectangles into per-block marks: each rectangle is clipped to the picture, and
 * every 16x16 block holding one of its samples is marked.
 */
#include "platform/codec/macroblock_map.h"

namespace ryn {

MacroblockMap MacroblockMap::of(const QList<QRect>& areas, QSize picture)
{
    MacroblockMap map;
    // Rounds up so edge blocks count: 1080 sample rows give (1080 + 15) / 16 = 68 block rows.
    map.columns = (picture.width() + blockSize - 1) / blockSize;
    map.rows = (picture.height() + blockSize - 1) / blockSize;
    map.changed.assign(size_t(map.columns) * size_t(map.rows), false);
    const QRect whole(QPoint(0, 0), picture);
    for (const QRect& area : areas) {
        const QRect inside = area.intersected(whole);
        if (inside.isEmpty())
            continue;
        for (int row = inside.top() / blockSize; row <= inside.bottom() / blockSize; ++row)
            for (int column = inside.left() / blockSize; column <= inside.right() / blockSize; ++column)
                map.changed[size_t(row) * size_t(map.columns) + size_t(column)] = true;
    }
    return map;
}

} // namespace ryn
