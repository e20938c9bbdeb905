#include "platform/codec/picture_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace ryn {

namespace {

static_assert(PictureColour::fullRange && PictureColour::matrix == 1,
              "the conversion below writes full-range BT.709 samples");

} // namespace

PictureScaler::~PictureScaler() { sws_freeContext(context_); }

bool PictureScaler::convert(const ScreenPixels& source, const NV12Planes& target)
{
    if (source.size.isEmpty() || target.size.isEmpty() || target.size.width() % 2 || target.size.height() % 2
        || !source.data || !target.luma || !target.chroma)
        return false;
    // Not sws_getCachedContext: it takes the 32-bit format for a changed one (it keeps BGR0 as BGRA)
    // and would build a new context, without our colour details, on every other call.
    if (!context_ || source.size != sourceSize_ || target.size != targetSize_) {
        sws_freeContext(context_);
        context_ = sws_getContext(source.size.width(), source.size.height(), AV_PIX_FMT_BGR0, target.size.width(),
                                  target.size.height(), AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
        sourceSize_ = source.size;
        targetSize_ = target.size;
        if (!context_)
            return false;
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // RGB sources have no range of their own; the target is full range with BT.709 weights.
        sws_setColorspaceDetails(context_, bt709, 1, bt709, 1, 0, 1 << 16, 1 << 16);
    }
    // libswscale reads four planes and strides on each side, used or not.
    const quint8* const sourcePlanes[4] = {source.data, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {source.stride, 0, 0, 0};
    quint8* const targetPlanes[4] = {target.luma, target.chroma, nullptr, nullptr};
    const int targetStrides[4] = {target.lumaStride, target.chromaStride, 0, 0};
    return sws_scale(context_, sourcePlanes, sourceStrides, 0, source.size.height(), targetPlanes, targetStrides)
        == target.size.height();
}

} // namespace ryn
