/*
 * Estimates the vertical shift of a picture's changed area. `of` resets on a new size. Otherwise
 * `changedSpan` bounds the changed blocks in pixels, and `commonShift` hashes each row of that
 * span in the kept previous luma and in the new picture, then votes on row offsets. `keep` then
 * copies the span into `previous_` for the next call. Areas outside changed spans keep whatever
 * was last copied there.
 */
#include "platform/codec/row_shift.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace ryn {

namespace {

// Four lanes of eight bytes each, so that the multiplications of one lane do not wait for another's.
quint64 rowHash(const quint8* row, int count)
{
    constexpr quint64 prime = 0x100000001b3ULL;
    std::array<quint64, 4> lanes{0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL, 0x27d4eb2f165667c5ULL};
    int at = 0;
    // Consumes whole 32-byte blocks, one 8-byte word per lane. A 320-byte row makes ten blocks and
    // no tail.
    for (; at + 32 <= count; at += 32)
        for (size_t lane = 0; lane < lanes.size(); ++lane) {
            quint64 word;
            // Copying avoids an unaligned 8-byte read from the row.
            std::memcpy(&word, row + at + 8 * int(lane), sizeof word);
            lanes[lane] = (lanes[lane] ^ word) * prime;
            lanes[lane] ^= lanes[lane] >> 29;
        }
    // Each lane is scaled by a different power of the multiplier before the lanes are combined.
    quint64 hash = lanes[0] ^ (lanes[1] * prime) ^ (lanes[2] * prime * prime) ^ (lanes[3] * prime * prime * prime);
    // The fewer than 32 leftover bytes are mixed in one at a time. A 9-byte row has no block, so
    // all nine bytes go through here.
    for (; at < count; ++at)
        hash = (hash ^ row[at]) * prime;
    return hash;
}

} // namespace

std::optional<int> RowShift::of(const Picture& picture, const MacroblockMap& map)
{
    // On the first picture or a new size, there is no previous picture to compare. The whole
    // picture becomes the reference.
    if (picture.width != width_ || picture.height != height_) {
        width_ = picture.width;
        height_ = picture.height;
        previous_.assign(size_t(width_) * size_t(height_), 0);
        keep(picture, Span{0, height_, 0, width_});
        return std::nullopt;
    }
    // With no changed block, nothing is reported and `previous_` stays as it was.
    const std::optional<Span> span = changedSpan(map, picture);
    if (!span)
        return std::nullopt;
    const std::optional<int> shift = commonShift(picture, *span);
    // This must come after `commonShift`, which still reads the old rows in `previous_`.
    keep(picture, *span);
    return shift;
}

std::optional<RowShift::Span> RowShift::changedSpan(const MacroblockMap& map, const Picture& picture)
{
    // The span starts inverted, so the first changed block sets all four bounds, and a `bottom`
    // still below zero means none changed.
    Span span{map.rows, -1, map.columns, -1};
    for (int row = 0; row < map.rows; ++row)
        for (int column = 0; column < map.columns; ++column)
            if (map.isChanged(column, row)) {
                span.top = std::min(span.top, row);
                span.bottom = std::max(span.bottom, row);
                span.left = std::min(span.left, column);
                span.right = std::max(span.right, column);
            }
    if (span.bottom < 0)
        return std::nullopt;
    constexpr int block = MacroblockMap::blockSize;
    // Block indices become pixel bounds with exclusive ends. They are clipped to the picture where
    // an edge block is partial.
    return Span{span.top * block, std::min((span.bottom + 1) * block, picture.height), span.left * block,
                std::min((span.right + 1) * block, picture.width)};
}

// Rows that repeat in the previous picture (blank lines between text) say nothing about where a
// row came from and are left out.
std::optional<int> RowShift::commonShift(const Picture& picture, const Span& span) const
{
    const int rows = span.bottom - span.top;
    // A span this short could never gather `leastRows` votes.
    if (rows < leastRows)
        return std::nullopt;
    const int width = span.right - span.left;
    std::unordered_map<quint64, int> before;
    before.reserve(size_t(rows));
    constexpr int repeated = -1;
    for (int y = span.top; y < span.bottom; ++y) {
        // Maps each previous row's hash to its row. A second occurrence of the same hash marks it
        // repeated.
        const auto [at, added] = before.try_emplace(
            rowHash(previous_.data() + size_t(y) * size_t(width_) + size_t(span.left), width), y);
        if (!added)
            at->second = repeated;
    }
    std::unordered_map<int, int> votes;
    int moved = 0;
    for (int y = span.top; y < span.bottom; ++y) {
        const auto found = before.find(rowHash(picture.luma + qsizetype(y) * picture.lumaStride + span.left, width));
        // Rows that match nothing, match a repeated row, or stay in place cast no vote.
        if (found != before.end() && found->second != repeated && found->second != y) {
            // The vote is new row minus old row. Viewing page rows from 100 and then from 154, new
            // row y matches old row y + 54, so the shift is -54.
            ++votes[y - found->second];
            ++moved;
        }
    }
    const auto best = std::max_element(votes.begin(), votes.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // The winner needs at least `leastRows` votes and at least half of the moved rows. If 40 rows
    // moved, 18 votes fail and 20 pass.
    if (best == votes.end() || best->second < leastRows || best->second * 2 < moved)
        return std::nullopt;
    return best->first;
}

void RowShift::keep(const Picture& picture, const Span& span)
{
    // Only the span's columns are copied, into rows packed at `width_`.
    for (int y = span.top; y < span.bottom; ++y)
        std::memcpy(previous_.data() + size_t(y) * size_t(width_) + size_t(span.left),
                    picture.luma + qsizetype(y) * picture.lumaStride + span.left, size_t(span.right - span.left));
}

} // namespace ryn
