/*
 * Test helpers for colour checks on decoded pictures. They compute expected full-range BT.709
 * samples for an RGB colour, read the samples at a pixel, and compare samples within a tolerance.
 */
#include "platform/codec/testing/colour_samples.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ryn::testing {

ColourSamples ColourSamples::ofRgb(quint32 rgb)
{
    const double r = rgb >> 16 & 0xff;
    const double g = rgb >> 8 & 0xff;
    const double b = rgb & 0xff;
    // These are the BT.709 luma weights.
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const auto clamp = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    // The divisors are 2(1 − 0.0722) and 2(1 − 0.2126). White gives Y 255, Cb 128, Cr 128.
    return {clamp(y), clamp(128 + (b - y) / 1.8556), clamp(128 + (r - y) / 1.5748)};
}

ColourSamples ColourSamples::at(const DecodedPicture& picture, QPoint pixel)
{
    const int x = pixel.x();
    const int y = pixel.y();
    // Chroma is stored at half resolution both ways, so pixel (5, 3) reads chroma (2, 1).
    return {picture.lumaAt(x, y), picture.cbAt(x / 2, y / 2), picture.crAt(x / 2, y / 2)};
}

bool ColourSamples::near(const ColourSamples& other, int tolerance) const
{
    return std::abs(y - other.y) <= tolerance && std::abs(cb - other.cb) <= tolerance
        && std::abs(cr - other.cr) <= tolerance;
}

QString ColourSamples::toString() const { return QStringLiteral("Y %1 Cb %2 Cr %3").arg(y).arg(cb).arg(cr); }

} // namespace ryn::testing
