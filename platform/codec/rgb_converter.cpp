/*
 * Converts planar 4:2:0 YUV pictures to BGRA through one cached libswscale context. `convert`
 * checks the input and calls `prepare`, which rebuilds the context only when size, range or matrix
 * changed.
 */
#include "platform/codec/rgb_converter.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace ryn {

RgbConverter::~RgbConverter()
{
    sws_freeContext(context_);
}

bool RgbConverter::prepare(const DecodedPicture& picture)
{
    const QSize size(picture.width, picture.height);
    const int matrix = picture.effectiveMatrix();
    // Reuses the context as it stands. Comparing the effective matrix, not the raw field, keeps
    // two pictures that resolve to the same matrix from forcing a rebuild.
    if (context_ && size == size_ && picture.fullRange == fullRange_ && matrix == matrix_)
        return true;
    sws_freeContext(context_);
    context_ = sws_getContext(size.width(), size.height(), AV_PIX_FMT_YUV420P, size.width(), size.height(),
                              AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    // `context_` is now null, so the next call fails the reuse test and tries again.
    if (!context_)
        return false;
    // The matrix codes of H.273 are libswscale's colour space numbers.
    const int* coefficients = sws_getCoefficients(matrix);
    // The source range follows the picture and the output is full range. Contrast and saturation
    // of 1 << 16 are 1.0 in libswscale's 16.16 fixed point, so they leave the colour unchanged.
    sws_setColorspaceDetails(context_, coefficients, picture.fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             0, 1 << 16, 1 << 16);
    // The cache is stored only after the colour setup, so a failed creation never matches later.
    size_ = size;
    fullRange_ = picture.fullRange;
    matrix_ = matrix;
    return true;
}

bool RgbConverter::convert(const DecodedPicture& picture, quint8* target, int stride)
{
    // Checked before `prepare`, so an empty picture builds no context.
    if (picture.width <= 0 || picture.height <= 0 || !picture.luma || !picture.cb || !picture.cr || !prepare(picture))
        return false;
    const uint8_t* const planes[] = {picture.luma, picture.cb, picture.cr};
    const int strides[] = {picture.lumaStride, picture.cbStride, picture.crStride};
    uint8_t* const targets[] = {target};
    const int targetStrides[] = {stride};
    // `sws_scale` returns the number of output rows written, so anything short of the full height
    // counts as failure.
    return sws_scale(context_, planes, strides, 0, picture.height, targets, targetStrides) == picture.height;
}

} // namespace ryn
