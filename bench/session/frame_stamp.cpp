/*
 * Paints and reads back a frame number drawn as blocks on the screen. `whiteBlocks` lays out which
 * blocks are white for a number, and `read` measures the same blocks in a decoded picture that may
 * be scaled. `read` first checks the two reference blocks in columns 0 and 1, then decides each
 * bit from the straight row and the inverted row. The layout and the reading share only `block`
 * and the constants of `FrameStamp`, so a change to one must be made to the other.
 */
#include "bench/session/frame_stamp.h"

#include <algorithm>

namespace ryn::bench {

namespace {

// Levels must be this far apart for a stamp to count as drawn.
constexpr int leastContrast = 96;

// Block positions are relative to `area()`, so callers translate them; for example, column 2, row
// 1 is QRect(64, 32, 32, 32).
QRect block(int column, int row)
{
    return QRect(column * FrameStamp::blockSize, row * FrameStamp::blockSize, FrameStamp::blockSize,
                 FrameStamp::blockSize);
}

// The mean luma of a block's middle half, away from its edges where compression smears.
int meanLuma(const DecodedPicture& picture, QSize screen, int column, int row)
{
    // With 32-pixel blocks the inset is 8, so the middle 16x16 pixels are averaged; for block
    // (0,0) on screen that is x 24..39.
    constexpr int inset = FrameStamp::blockSize / 4;
    const QRect inner =
        block(column, row).translated(FrameStamp::area().topLeft()).marginsRemoved(QMargins(inset, inset, inset, inset));
    // Maps screen pixels to picture pixels by integer ratio: on a 1920-wide screen shown in a
    // 960-wide picture, x 24..39 becomes 12..19.
    const auto scaleX = [&](int x) { return std::clamp(x * picture.width / screen.width(), 0, picture.width - 1); };
    const auto scaleY = [&](int y) { return std::clamp(y * picture.height / screen.height(), 0, picture.height - 1); };
    // The max keeps at least one pixel per side when the picture is so small that the inner edges
    // collapse together.
    const int left = scaleX(inner.left()), right = std::max(scaleX(inner.right()), left);
    const int top = scaleY(inner.top()), bottom = std::max(scaleY(inner.bottom()), top);
    int sum = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            sum += picture.lumaAt(x, y);
    return sum / ((right - left + 1) * (bottom - top + 1));
}

} // namespace

// Each bit's block goes in row 0 when the bit is one and in row 1 when it is zero. For 5 (binary
// 101) that is columns 2 and 4 in row 0 and column 3 in row 1.
QList<QRect> FrameStamp::whiteBlocks(quint16 number)
{
    QList<QRect> blocks{block(0, 0), block(1, 1)};
    for (int bit = 0; bit < bits; ++bit)
        blocks.append(block(2 + bit, (number >> bit) & 1 ? 0 : 1));
    return blocks;
}

std::optional<quint16> FrameStamp::read(const DecodedPicture& picture, QSize screen)
{
    if (!picture.luma || picture.width <= 0 || picture.height <= 0 || screen.isEmpty())
        return std::nullopt;
    // The dimmer white reference and the brighter black reference set the worst case, so the
    // contrast check holds for both pairs.
    const int white = std::min(meanLuma(picture, screen, 0, 0), meanLuma(picture, screen, 1, 1));
    const int black = std::max(meanLuma(picture, screen, 1, 0), meanLuma(picture, screen, 0, 1));
    if (white - black < leastContrast)
        return std::nullopt;
    const int threshold = (white + black) / 2;
    quint16 number = 0;
    for (int bit = 0; bit < bits; ++bit) {
        const bool one = meanLuma(picture, screen, 2 + bit, 0) > threshold;
        const bool inverted = meanLuma(picture, screen, 2 + bit, 1) > threshold;
        // A block and its inverted partner agreeing means the stamp is half drawn or spoiled, so
        // the whole reading is dropped.
        if (one == inverted)
            return std::nullopt;
        number = quint16(number | (unsigned(one) << bit));
    }
    return number;
}

} // namespace ryn::bench
