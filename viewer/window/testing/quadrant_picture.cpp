/*
 * Builds the four-colour test picture as NV12 planes and reads captured images back against the
 * same four colours. picture() writes a full-size luma plane followed by an interleaved Cb/Cr
 * plane at half resolution both ways into one shared buffer that the returned Picture keeps alive.
 * quadrantOf() matches one pixel to a colour, and both shownIn() and ColourCounts::of() sample a
 * clipped area through it.
 */
#include "viewer/window/testing/quadrant_picture.h"

#include "platform/codec/testing/colour_samples.h"

#include <QPointF>

#include <cstdlib>
#include <vector>

namespace ryn::test {

Picture Quadrants::picture(QSize size, qint64 pts) const
{
    const int width = size.width();
    const int height = size.height();
    // Luma takes width*height bytes and chroma half that again; for 64x48 that is 3072 + 1536 =
    // 4608 bytes.
    auto planes = std::make_shared<std::vector<quint8>>(size_t(width) * size_t(height) * 3 / 2);
    quint8* luma = planes->data();
    quint8* chroma = luma + size_t(width) * size_t(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // 0 is top left, 1 top right, 2 bottom left and 3 bottom right, the order of
            // `colours`; in a 64x48 picture, x=40 and y=10 give 0 + 1 = 1.
            const int index = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
            const testing::ColourSamples samples = testing::ColourSamples::ofRgb(colours[size_t(index)]);
            luma[size_t(y) * size_t(width) + size_t(x)] = quint8(samples.y);
            // One Cb/Cr pair per 2x2 block, taken from its top-left pixel; a chroma row is width
            // bytes holding width/2 pairs, so the pair for column x starts at byte x.
            if (y % 2 == 0 && x % 2 == 0) {
                quint8* pair = chroma + size_t(y / 2) * size_t(width) + size_t(x);
                pair[0] = quint8(samples.cb);
                pair[1] = quint8(samples.cr);
            }
        }
    }
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.luma = luma;
    picture.lumaStride = width;
    picture.chroma = chroma;
    picture.chromaStride = width;
    picture.pts = pts;
    // Holding the shared buffer keeps the luma and chroma pointers valid for as long as any copy
    // of the Picture lives.
    picture.storage = planes;
    return picture;
}

int Quadrants::quadrantOf(QColor pixel, int tolerance) const
{
    // Colours are tried in order 0 to 3 and the first within tolerance on all three channels wins.
    for (size_t i = 0; i < colours.size(); ++i) {
        const QColor colour(QRgb(colours[i]));
        if (std::abs(colour.red() - pixel.red()) <= tolerance && std::abs(colour.green() - pixel.green()) <= tolerance
            && std::abs(colour.blue() - pixel.blue()) <= tolerance)
            return int(i);
    }
    return -1;
}

bool Quadrants::shownIn(const QImage& image, const QRect& area, double share) const
{
    // Every fourth pixel both ways; `total` counts each sample, matched or not, so `share` is a
    // share of all samples.
    constexpr int step = 4;
    std::array<QPointF, 4> sums{};
    std::array<qint64, 4> counts{};
    qint64 total = 0;
    // Only the part of the area inside the image is sampled; an area wholly outside gives no
    // samples, and the check then fails.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += step) {
        for (int x = inside.left(); x <= inside.right(); x += step, ++total) {
            if (const int quadrant = quadrantOf(image.pixelColor(x, y)); quadrant >= 0) {
                sums[size_t(quadrant)] += QPointF(x, y);
                ++counts[size_t(quadrant)];
            }
        }
    }
    std::array<QPointF, 4> centre{};
    for (size_t i = 0; i < 4; ++i) {
        // With 1000 samples and share 0.02, each colour needs at least 20 matching samples.
        if (total == 0 || double(counts[i]) < share * double(total))
            return false;
        centre[i] = sums[i] / double(counts[i]);
    }
    // Compares the mean positions of the samples of each colour: left above right in each row and
    // top above bottom in each column, so scale and offset do not matter.
    return centre[0].x() < centre[1].x() && centre[2].x() < centre[3].x() && centre[0].y() < centre[2].y()
        && centre[1].y() < centre[3].y();
}

ColourCounts ColourCounts::of(const QImage& image, const QRect& area, const Quadrants& quadrants, int step)
{
    ColourCounts counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += step) {
        for (int x = inside.left(); x <= inside.right(); x += step) {
            const QColor pixel = image.pixelColor(x, y);
            // A quadrant colour is counted first; black means every channel below 16.
            if (const int quadrant = quadrants.quadrantOf(pixel); quadrant >= 0)
                ++counts.quadrant[size_t(quadrant)];
            else if (pixel.red() < 16 && pixel.green() < 16 && pixel.blue() < 16)
                ++counts.black;
            else
                ++counts.other;
        }
    }
    return counts;
}

} // namespace ryn::test
