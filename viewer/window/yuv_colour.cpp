/*
 * Builds the 4x4 matrix that takes normalised Y, Cb and Cr samples to RGB. weightsOf picks the red
 * and blue luma weights for an H.273 matrix code. toRgb folds the range scaling, the offset
 * removal and the colour-difference coefficients into one affine matrix, so a single multiply does
 * the whole conversion.
 */
#include "viewer/window/yuv_colour.h"

namespace ryn {

namespace {

struct LumaWeights {
    double red;
    double blue;
};

// Codes other than 1, 5, 6, 9 and 10 get the BT.601 weights, the same as 5 and 6.
LumaWeights weightsOf(int matrix)
{
    constexpr LumaWeights bt601{0.299, 0.114};
    constexpr LumaWeights bt709{0.2126, 0.0722};
    constexpr LumaWeights bt2020{0.2627, 0.0593};
    switch (matrix) {
    case 1:
        return bt709;
    case 5:
    case 6:
        return bt601;
    case 9:
    case 10:
        return bt2020;
    default:
        return bt601;
    }
}

} // namespace

QMatrix4x4 YuvColour::toRgb(bool fullRange, int matrix)
{
    const auto [kr, kb] = weightsOf(matrix);
    // The three weights sum to 1, so for BT.709 kg = 1 - 0.2126 - 0.0722 = 0.7152.
    const double kg = 1 - kr - kb;
    // Samples to Y in 0..1 and Cb, Cr in -0.5..0.5.
    const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0;
    const double chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
    const double lumaOffset = fullRange ? 0.0 : 16.0 / 255.0;
    const double chromaOffset = 128.0 / 255.0;

    // For BT.709 this is 2 * (1 - 0.2126) = 1.5748 of Cr added to red.
    const double crToRed = 2 * (1 - kr);
    const double cbToGreen = -2 * kb * (1 - kb) / kg;
    const double crToGreen = -2 * kr * (1 - kr) / kg;
    const double cbToBlue = 2 * (1 - kb);

    const double y = lumaScale;
    const double cb = chromaScale;
    const double cr = chromaScale;
    // Each offset goes in the fourth column as -offset * scale. For video-range black, Y = 16/255
    // gives 255/219 * 16/255 - 16/255 * 255/219 = 0.
    const double y0 = -lumaOffset * lumaScale;
    const double c0 = -chromaOffset * chromaScale;
    return QMatrix4x4(float(y), 0, float(crToRed * cr), float(y0 + crToRed * c0),
                      float(y), float(cbToGreen * cb), float(crToGreen * cr),
                      float(y0 + (cbToGreen + crToGreen) * c0),
                      float(y), float(cbToBlue * cb), 0, float(y0 + cbToBlue * c0),
                      0, 0, 0, 1);
}

} // namespace ryn
