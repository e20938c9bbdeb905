#pragma once

#include "platform/codec/picture.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QThreadPool>

#include <functional>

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
// the compressor declares (PictureColour). Pictures of the screen's own size go through
// Nv12Converter, which can convert a part on its own; scaled ones through libswscale, which
// keeps its context from call to call while the sizes stay. Large conversions are shared among a
// few threads of the scaler's own. Used from one thread at a time.
class PictureScaler {
public:
    // Threads a conversion uses at most, the caller's included.
    static constexpr int maxThreads = 4;

    PictureScaler();
    ~PictureScaler();

    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // False when the sizes cannot be converted (empty, or an odd target).
    bool convert(const ScreenPixels& source, const NV12Planes& target);
    // The same for a target that holds the conversion of the source as it was before the changed
    // areas changed: only what depends on them is converted again (all of it when scaling).
    bool convertChanged(const ScreenPixels& source, const NV12Planes& target, const QList<QRect>& changed);

private:
    bool scale(const ScreenPixels& source, const NV12Planes& target);
    // Runs `work` over the area, split into bands of rows on the scaler's threads when it is large.
    void inBands(QRect area, const std::function<void(QRect band)>& work);

    SwsContext* context_ = nullptr;
    QSize sourceSize_;
    QSize targetSize_;
    int threads_;
    QThreadPool workers_;
};

} // namespace ryn
