#include "platform/codec/block_cost.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace ryn {

// The samples x samples averages of the block at `column`, `row`; a block past the picture's edge
// repeats its last row and column.
std::array<int, BlockCost::cells> BlockCost::averagesOf(const Picture& picture, int column, int row)
{
    constexpr int cell = blockSize / samples;
    const int left = column * blockSize;
    const int top = row * blockSize;
    std::array<int, cells> sums{};
    std::array<quint8, blockSize> line{};
    for (int y = 0; y < blockSize; ++y) {
        const quint8* source = picture.luma + qsizetype(std::min(top + y, picture.height - 1)) * picture.lumaStride + left;
        const quint8* samplesOfLine = source;
        if (left + blockSize > picture.width) {
            for (int x = 0; x < blockSize; ++x)
                line[size_t(x)] = source[std::min(x, picture.width - 1 - left)];
            samplesOfLine = line.data();
        }
        int* sumsOfRow = sums.data() + (y / cell) * samples;
        for (int x = 0; x < blockSize; ++x)
            sumsOfRow[x / cell] += samplesOfLine[x];
    }
    for (int& sum : sums)
        sum /= cell * cell;
    return sums;
}

double BlockCost::of(const Picture& picture, const MacroblockMap& map, bool keyFrame)
{
    const bool fresh = map.columns != columns_ || map.rows != rows_;
    if (fresh) {
        columns_ = map.columns;
        rows_ = map.rows;
        previous_.assign(size_t(columns_) * size_t(rows_) * cells, 0);
    }
    double total = 0;
    for (int row = 0; row < rows_; ++row) {
        for (int column = 0; column < columns_; ++column) {
            if (!map.isChanged(column, row))
                continue;
            const std::array<int, cells> averages = averagesOf(picture, column, row);
            quint8* kept = previous_.data() + (size_t(row) * size_t(columns_) + size_t(column)) * cells;
            int inter = 0;
            int intra = 0;
            for (int i = 0; i < cells; ++i) {
                inter += std::abs(averages[size_t(i)] - kept[i]);
                if (i % samples)
                    intra += std::abs(averages[size_t(i)] - averages[size_t(i - 1)]);
                if (i >= samples)
                    intra += std::abs(averages[size_t(i)] - averages[size_t(i - samples)]);
                kept[i] = quint8(averages[size_t(i)]);
            }
            total += 1 + (fresh || keyFrame ? intra : std::min(inter, intra));
        }
    }
    return total;
}

} // namespace ryn
