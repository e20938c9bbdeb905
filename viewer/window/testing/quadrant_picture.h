#pragma once

#include "platform/codec/picture.h"

#include <QColor>
#include <QImage>
#include <QSize>

#include <array>

namespace ryn::test {

// A picture of four coloured quadrants, for telling where a picture landed and in which colours.
struct Quadrants {
    // Top left, top right, bottom left, bottom right, as 0xRRGGBB.
    std::array<quint32, 4> colours{0xe53935, 0x43a047, 0x1e88e5, 0xfdd835};

    // The picture as the host's compressor takes it (full-range NV12 with the project's colours).
    Picture picture(QSize size, qint64 pts = 0) const;
    // The quadrant (0 to 3) whose colour the pixel is nearest to, when it is within `tolerance` on
    // each channel; -1 otherwise.
    int quadrantOf(QColor pixel, int tolerance = 24) const;
    // Whether the area of the image shows the quadrants, at any scale and with anything beside or
    // partly over them: each colour on at least `share` of the area, each in its place against the
    // others.
    bool shownIn(const QImage& image, const QRect& area, double share = 0.02) const;
};

// Counts of an image's pixels in an area, by what they show: each quadrant's colour, black, other.
struct ColourCounts {
    std::array<qint64, 4> quadrant{};
    qint64 black = 0;
    qint64 other = 0;

    // Every `step`th pixel of the area in both directions.
    static ColourCounts of(const QImage& image, const QRect& area, const Quadrants& quadrants, int step = 4);
    qint64 total() const { return quadrant[0] + quadrant[1] + quadrant[2] + quadrant[3] + black + other; }
};

} // namespace ryn::test
