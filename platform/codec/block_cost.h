#pragma once

#include "platform/codec/macroblock_map.h"
#include "platform/codec/picture.h"

#include <QtGlobal>

#include <emmintrin.h>

#include <array>
#include <vector>

namespace ryn {

// A cheap guess of what a picture's changed blocks will cost to encode, for a rate cap that must
// choose a quantiser before the encoder has looked: each 16x16 block is averaged down to 4x4 and
// measured both against the same block of the picture before (as a prediction from it would be)
// and against itself (as an intra prediction would be); the smaller counts. Its work follows the
// changed blocks only.
class BlockCost {
public:
    // The cost of the blocks `map` marks in `picture`, whose averages are kept for the next one;
    // a key frame's blocks are measured against themselves alone.
    double of(const Picture& picture, const MacroblockMap& map, bool keyFrame);

private:
    static constexpr int blockSize = MacroblockMap::blockSize;
    static constexpr int samples = 4;
    static constexpr int cells = samples * samples;

    // The averages of the changed blocks of block row `row`, into averages_, their columns in
    // changedColumns_.
    void averageRow(const Picture& picture, const MacroblockMap& map, int row);

    int columns_ = 0;
    int rows_ = 0;
    // samples x samples averages per block, block by block, of the picture before.
    std::vector<quint8> previous_;
    // Of the row of blocks being measured.
    std::vector<int> changedColumns_;
    // Per block and row of cells: the sums of its first and third cells, and of its second and
    // fourth, one in each half of a register.
    struct CellSums {
        __m128i even;
        __m128i odd;
    };
    std::vector<CellSums> sums_;
    std::vector<std::array<int, cells>> averages_;
};

} // namespace ryn
