#include "platform/codec/block_cost.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace ryn {

// The picture is read a row of samples at a time across all the changed blocks of a row of blocks,
// in the order it lies in memory: it has just been written from another core, and read block by
// block the reads would wait on memory for most of the time.
void BlockCost::averageRow(const Picture& picture, const MacroblockMap& map, int row)
{
    static_assert(blockSize == 16 && samples == 4, "one 16-byte row holds a block's four cells of a row");
    constexpr int cell = blockSize / samples;
    changedColumns_.clear();
    for (int column = 0; column < map.columns; ++column)
        if (map.isChanged(column, row))
            changedColumns_.push_back(column);
    sums_.assign(changedColumns_.size() * samples, CellSums{_mm_setzero_si128(), _mm_setzero_si128()});
    // The sums of absolute differences against zero of a row's even groups of four samples, and
    // of its odd groups, give the cells' sums two at a time.
    const __m128i evenGroups = _mm_set_epi32(0, -1, 0, -1);
    const __m128i oddGroups = _mm_set_epi32(-1, 0, -1, 0);
    alignas(16) std::array<quint8, blockSize> line{};
    for (int y = 0; y < blockSize; ++y) {
        const quint8* source = picture.luma + qsizetype(std::min(row * blockSize + y, picture.height - 1)) * picture.lumaStride;
        CellSums* sums = sums_.data() + y / cell;
        for (const int column : changedColumns_) {
            const int left = column * blockSize;
            const quint8* samplesOfLine = source + left;
            // A block past the picture's edge repeats its last column.
            if (left + blockSize > picture.width) {
                for (int x = 0; x < blockSize; ++x)
                    line[size_t(x)] = source[std::min(left + x, picture.width - 1)];
                samplesOfLine = line.data();
            }
            const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samplesOfLine));
            sums->even = _mm_add_epi64(sums->even, _mm_sad_epu8(_mm_and_si128(loaded, evenGroups), _mm_setzero_si128()));
            sums->odd = _mm_add_epi64(sums->odd, _mm_sad_epu8(_mm_and_si128(loaded, oddGroups), _mm_setzero_si128()));
            sums += samples;
        }
    }
    averages_.resize(changedColumns_.size());
    for (size_t block = 0; block < changedColumns_.size(); ++block)
        for (int cellRow = 0; cellRow < samples; ++cellRow) {
            const CellSums& sums = sums_[block * samples + size_t(cellRow)];
            int* averagesOfRow = averages_[block].data() + cellRow * samples;
            averagesOfRow[0] = _mm_cvtsi128_si32(sums.even) / (cell * cell);
            averagesOfRow[1] = _mm_cvtsi128_si32(sums.odd) / (cell * cell);
            averagesOfRow[2] = _mm_extract_epi16(sums.even, 4) / (cell * cell);
            averagesOfRow[3] = _mm_extract_epi16(sums.odd, 4) / (cell * cell);
        }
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
        averageRow(picture, map, row);
        for (size_t block = 0; block < changedColumns_.size(); ++block) {
            const std::array<int, cells>& averages = averages_[block];
            quint8* kept = previous_.data() + (size_t(row) * size_t(columns_) + size_t(changedColumns_[block])) * cells;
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
