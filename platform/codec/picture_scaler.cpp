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
    SwsContext* context = sws_getCachedContext(context_, source.size.width(), source.size.height(), AV_PIX_FMT_BGR0,
                                               target.size.width(), target.size.height(), AV_PIX_FMT_NV12,
                                               SWS_BILINEAR, nullptr, nullptr, nullptr);
    // A changed size frees the old context, whether or not a new one comes back.
    const bool fresh = context != context_;
    context_ = context;
    if (!context_)
        return false;
    if (fresh) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // RGB sources have no range of their own; the target is full range with BT.709 weights.
        sws_setColorspaceDetails(context_, bt709, 1, bt709, 1, 0, 1 << 16, 1 << 16);
    }
    const quint8* const sourcePlanes[] = {source.data};
    const int sourceStrides[] = {source.stride};
    quint8* const targetPlanes[] = {target.luma, target.chroma};
    const int targetStrides[] = {target.lumaStride, target.chromaStride};
    return sws_scale(context_, sourcePlanes, sourceStrides, 0, source.size.height(), targetPlanes, targetStrides)
        == target.size.height();
}

} // namespace ryn
