#pragma once

#include "platform/codec/picture.h"

#include <QSize>

struct SwsContext;

namespace ryn {

// Screen pixels as X delivers them at depth 24: 32 bits a pixel, blue first in memory, the fourth
// byte unused.
struct ScreenPixels {
    const quint8* data = nullptr;
    int stride = 0;
    QSize size;
};

// The planes of a full-range NV12 picture being written.
struct NV12Planes {
    quint8* luma = nullptr;
    int lumaStride = 0;
    quint8* chroma = nullptr;
    int chromaStride = 0;
    QSize size;
};

// Scales screen pixels and converts them to full-range NV12 with exactly the colour description
// the compressor declares (PictureColour), through libswscale. Keeps its conversion context from
// call to call while the sizes stay; used from one thread at a time.
class PictureScaler {
public:
    PictureScaler() = default;
    ~PictureScaler();

    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // False when the sizes cannot be converted (empty, or an odd target).
    bool convert(const ScreenPixels& source, const NV12Planes& target);

private:
    SwsContext* context_ = nullptr;
    QSize sourceSize_;
    QSize targetSize_;
};

} // namespace ryn
