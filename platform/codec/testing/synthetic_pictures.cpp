/*
 * Draws deterministic NV12 test pictures, each in its own shared buffer: a ramp that shifts with
 * the index under hashed grain, and optionally the index as binary squares along the top luma
 * rows. It also splices one picture's area into another. Each Picture points its planes into the
 * vector and holds it in storage, so the pointers stay valid while any copy of the picture lives.
 */
#include "platform/codec/testing/synthetic_pictures.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ryn::testing {

namespace {

// A cheap deterministic hash: the same picture for the same index in every run.
quint8 grain(int x, int y, int index)
{
    // Dividing the index by 8 keeps the grain the same for eight consecutive indices, so only the
    // ramp moves between them.
    quint32 h = quint32(x) * 73856093u ^ quint32(y) * 19349663u ^ quint32(index / 8) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return quint8(h >> 24);
}

// At width 320, squareSide gives (320 / 24) & ~7 = 8, so the 16 squares take columns 0..127. At
// 1920 it gives 80, and the squares take 1280 columns.
constexpr int numberBits = 16;
constexpr quint8 black = 16;
constexpr quint8 white = 235;

// Squares large enough to survive compression, all 16 within the width.
int squareSide(int width) { return std::max(8, (width / 24) & ~7); }

// The planes are packed: luma rows of width bytes, then height/2 interleaved Cb/Cr rows, which are
// also width bytes each since they hold width/2 pairs.
Picture pictureOver(std::shared_ptr<std::vector<quint8>> storage, int width, int height)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.luma = storage->data();
    picture.lumaStride = width;
    picture.chroma = storage->data() + qsizetype(width) * height;
    picture.chromaStride = width;
    picture.storage = std::move(storage);
    return picture;
}

std::shared_ptr<std::vector<quint8>> drawPattern(int width, int height, int index, int detail)
{
    auto storage = std::make_shared<std::vector<quint8>>(size_t(width) * size_t(height) * 3 / 2);
    quint8* luma = storage->data();
    quint8* chroma = luma + qsizetype(width) * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            luma[qsizetype(y) * width + x] =
                quint8((x + 2 * index) / 2 + y / 3 + grain(x + index, y, index) * detail / 255);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            quint8* pair = chroma + qsizetype(y) * width + 2 * x;
            // Cb runs 96..159 across and Cr runs 97..160 down, so neither chroma plane is flat.
            pair[0] = quint8(96 + (x + index) % 64);
            pair[1] = quint8(160 - y % 64);
        }
    return storage;
}

} // namespace

Picture syntheticPicture(int width, int height, int index, int detail)
{
    return pictureOver(drawPattern(width, height, index, detail), width, height);
}

Picture numberedPicture(int width, int height, int index, int detail)
{
    auto storage = drawPattern(width, height, index, detail);
    const int side = squareSide(width);
    for (int bit = 0; bit < numberBits; ++bit) {
        const quint8 value = (index >> bit) & 1 ? white : black;
        // Only luma is overwritten. Square b fills columns b·side to b·side + side − 1, so index 5
        // makes squares 0 and 2 white and the rest black.
        for (int y = 0; y < std::min(side, height); ++y)
            std::fill_n(storage->data() + qsizetype(y) * width + bit * side, side, value);
    }
    return pictureOver(std::move(storage), width, height);
}

std::optional<int> pictureNumber(const DecodedPicture& picture)
{
    const int side = squareSide(picture.width);
    // Nothing when the picture is too narrow or too short to hold all 16 squares at this side.
    if (picture.width < numberBits * side || picture.height < side)
        return std::nullopt;
    int number = 0;
    for (int bit = 0; bit < numberBits; ++bit)
        if (picture.lumaAt(bit * side + side / 2, side / 2) > (black + white) / 2)
            number |= 1 << bit;
    return number;
}

Picture patched(const Picture& base, const Picture& patch, QRect area)
{
    auto storage = std::make_shared<std::vector<quint8>>(size_t(base.width) * size_t(base.height) * 3 / 2);
    Picture out = pictureOver(storage, base.width, base.height);
    quint8* luma = storage->data();
    quint8* chroma = luma + qsizetype(base.width) * base.height;
    const auto copyRows = [](quint8* to, int toStride, const quint8* from, int fromStride, int x, int top, int bottom,
                             int width) {
        for (int y = top; y < bottom; ++y)
            std::memcpy(to + qsizetype(y) * toStride + x, from + qsizetype(y) * fromStride + x, size_t(width));
    };
    // The base is copied whole first and the patch rows then overwrite it, so samples outside the
    // area keep the base's values.
    copyRows(luma, base.width, base.luma, base.lumaStride, 0, 0, base.height, base.width);
    copyRows(chroma, base.width, base.chroma, base.chromaStride, 0, 0, base.height / 2, base.width);
    copyRows(luma, base.width, patch.luma, patch.lumaStride, area.left(), area.top(), area.top() + area.height(),
             area.width());
    // In an interleaved chroma row, the pair under luma column x sits at byte 2·(x/2), which
    // equals x for even x. The luma left edge and width therefore serve unchanged. Area (4, 2,
    // 8×6) copies chroma rows 1..3, bytes 4..11.
    copyRows(chroma, base.width, patch.chroma, patch.chromaStride, area.left(), area.top() / 2,
             (area.top() + area.height()) / 2, area.width());
    out.pts = base.pts;
    return out;
}

} // namespace ryn::testing
