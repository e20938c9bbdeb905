#pragma once

#include "base/row_span.h"
#include "platform/codec/band_queue.h"
#include "platform/codec/picture.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QThreadPool>

#include <optional>
#include <vector>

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
// Nv12Converter, which converts any area on its own, in bands of rows shared among a few threads of
// the scaler's own, which can start on a source still being read; scaled ones through libswscale,
// which keeps its context from call to call while the sizes stay and converts the rows a change
// reaches, on threads of its own. Used from one thread at a time.
class PictureScaler {
public:
    // Threads a conversion uses at most, the caller's included.
    static constexpr int maxThreads = 4;
    // libswscale writes whole vectors, past a row's end into the next row where rows are packed. A
    // scaled target whose rows start a multiple of this many bytes apart is converted on several
    // threads and in parts; any other is converted whole on one thread, top to bottom, so that each
    // row is written after the spill of the row above it.
    static constexpr int rowAlignment = 64;

    PictureScaler();
    ~PictureScaler();

    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // False when the sizes cannot be converted (empty, or an odd target).
    bool convert(const ScreenPixels& source, const NV12Planes& target);
    // The same for a target that holds the conversion of the source as it was before the changed
    // areas changed: only what depends on them is converted again (whole rows when scaling).
    bool convertChanged(const ScreenPixels& source, const NV12Planes& target, const QList<QRect>& changed);

    // The same in steps, for a source whose rows are still being read from the top down: at the
    // source's own size the scaler's threads convert rows as soon as rowsReady says they are final,
    // while the rest is read. Nothing for `changed` converts the whole. Each start ends with finish,
    // which returns what convert would.
    void start(const ScreenPixels& source, const NV12Planes& target, const std::optional<QList<QRect>>& changed);
    // The source's rows above `bottom` hold their final pixels.
    void rowsReady(int bottom);
    // Converts what is left, now that all of the source is final, and returns when all is converted.
    bool finish();

    // Samples of the target, on every side of those a changed source pixel lands on, that the
    // scaler's filters still reach.
    static constexpr int filterReach = 4;

private:

    struct Conversion {
        ScreenPixels source;
        NV12Planes target;
        QList<QRect> changed;
    };

    // The bands of a picture of that size that the changed areas reach, none sharing a sample.
    static std::vector<BandQueue::Band> bandsOf(const QList<QRect>& changed, QSize size);

    // The rows of the scaled target that the changed areas of the source reach, merged, each span
    // starting and ending on the alignment (or at the last row).
    static QList<RowSpan> scaledRows(const QList<QRect>& changed, QSize source, QSize target, int alignment);
    bool scale(const ScreenPixels& source, const NV12Planes& target, const QList<QRect>& changed);
    void convertBand(QRect area) const;

    SwsContext* context_ = nullptr;
    QSize sourceSize_;
    QSize targetSize_;
    int contextThreads_ = 0;
    int threads_;
    QThreadPool workers_;
    // The conversion between start and finish.
    std::optional<Conversion> current_;
    BandQueue bands_;
};

} // namespace ryn
