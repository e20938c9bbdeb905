#pragma once

#include <QImage>
#include <QRgb>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace ryn::test {

// How many times as large as on the screen the reader is shown a picture: small text, such as a
// bar's, reads well only three times as large.
constexpr int printScale = 3;

namespace print_detail {

// A run this long of one colour along a row is ground: no letter has a stroke as long.
constexpr int groundRun = 24;

// Colours alike to the eye: video and shading leave a ground's pixels a little apart.
inline int shadeOf(QRgb pixel)
{
    return (qRed(pixel) >> 4) << 8 | (qGreen(pixel) >> 4) << 4 | qBlue(pixel) >> 4;
}

inline int distance(QRgb a, QRgb b)
{
    const int red = qRed(a) - qRed(b);
    const int green = qGreen(a) - qGreen(b);
    const int blue = qBlue(a) - qBlue(b);
    return int(std::sqrt(red * red + green * green + blue * blue));
}

// Which pixels of `picture` (row by row) are ground.
inline std::vector<bool> groundOf(const QImage& picture)
{
    const int width = picture.width();
    std::vector<bool> ground(std::size_t(width) * picture.height(), false);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        int start = 0;
        for (int x = 1; x <= width; ++x) {
            if (x < width && shadeOf(row[x]) == shadeOf(row[start]))
                continue;
            if (x - start >= groundRun)
                std::fill_n(ground.begin() + std::ptrdiff_t(y) * width + start, x - start, true);
            start = x;
        }
    }
    return ground;
}

// A pixel's ground where its column has none on that side: screen pixels are opaque.
constexpr QRgb noGround = 0;

// For each pixel of `picture` (row by row), the colour of the ground next above it and next below
// it in its column; a ground pixel is its own ground.
struct Grounds {
    std::vector<QRgb> above;
    std::vector<QRgb> below;
};

inline Grounds groundsOf(const QImage& picture)
{
    const int width = picture.width();
    const int height = picture.height();
    const std::vector<bool> ground = groundOf(picture);
    Grounds grounds{std::vector<QRgb>(ground.size(), noGround), std::vector<QRgb>(ground.size(), noGround)};
    const auto pixel = [&](int x, int y) { return reinterpret_cast<const QRgb*>(picture.constScanLine(y))[x]; };
    for (int x = 0; x < width; ++x) {
        QRgb above = noGround;
        for (int y = 0; y < height; ++y) {
            const std::size_t at = std::size_t(y) * width + x;
            above = ground[at] ? pixel(x, y) : above;
            grounds.above[at] = above;
        }
        QRgb below = noGround;
        for (int y = height - 1; y >= 0; --y) {
            const std::size_t at = std::size_t(y) * width + x;
            below = ground[at] ? pixel(x, y) : below;
            grounds.below[at] = below;
        }
    }
    return grounds;
}

// How dark `seen` prints against the nearer of its grounds: the further apart, the darker.
inline uchar printed(QRgb seen, QRgb above, QRgb below)
{
    if (above == noGround && below == noGround)
        return 255; // A column without ground is an upright edge, no text.
    const int apart = std::min(above == noGround ? INT_MAX : distance(seen, above),
                               below == noGround ? INT_MAX : distance(seen, below));
    return uchar(255 - std::min(255, apart * 3 / 2));
}

} // namespace print_detail

// `picture` as dark print on white, printScale times as large, which the reader reads alike
// whatever the colours of the text and of what lies behind it: each pixel of the enlarged picture
// as dark as it stands apart from the nearer of the grounds next above and below it in its column.
// Light text on a dark bar, orange on a translucent box over a coloured picture and dark text on
// a light panel all come out as the same black print; grounds, however many, come out white. The
// colours are enlarged before they are measured: a figure's thin strokes, such as a slashed zero's,
// keep their shape.
inline QImage asPrint(const QImage& picture)
{
    using namespace print_detail;
    const QImage screen = picture.convertToFormat(QImage::Format_RGB32);
    const Grounds grounds = groundsOf(screen);
    const QImage large = screen.scaled(screen.size() * printScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage print(large.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < large.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(large.constScanLine(y));
        const std::size_t screenRow = std::size_t(y / printScale) * screen.width();
        uchar* printRow = print.scanLine(y);
        for (int x = 0; x < large.width(); ++x) {
            const std::size_t at = screenRow + x / printScale;
            printRow[x] = printed(row[x], grounds.above[at], grounds.below[at]);
        }
    }
    return print;
}

} // namespace ryn::test
