#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <vector>

namespace ryn {

// The 16x16 blocks an encoder cuts a picture into, row by row, each marked when a changed area
// reaches one of its samples: the blocks left unmarked are as they were in the picture before.
struct MacroblockMap {
    static constexpr int blockSize = 16;

    int columns = 0;
    int rows = 0;
    // One per block, row by row: true where a changed area reaches it.
    std::vector<bool> changed;

    static MacroblockMap of(const QList<QRect>& areas, QSize picture);

    bool isChanged(int column, int row) const { return changed[size_t(row) * size_t(columns) + size_t(column)]; }
    int changedCount() const { return int(std::count(changed.begin(), changed.end(), true)); }
};

} // namespace ryn
