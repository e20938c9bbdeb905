#pragma once

#include "platform/codec/picture.h"
#include "platform/codec/picture_scaler.h"

#include <QMutex>
#include <QSize>

#include <memory>
#include <vector>

namespace ryn {

// Full-range NV12 pictures, reused once every holder (the capture, the compressor) has let go of
// them, so that a running capture does not allocate a fresh picture, and fault in its pages, for
// every frame. When the capture's size changes, the memory of a larger picture serves a smaller
// one, so stepping the size down allocates nothing. Rows are padded as the scaler needs to convert
// on several threads. Each picture keeps a generation, the number its writer last gave to what it
// holds, so that a writer can bring an old picture up to date instead of writing it whole. A
// picture comes back from whatever thread drops it last.
class PicturePool {
public:
    // Most idle pictures kept.
    static constexpr size_t capacity = 8;

    struct Writable {
        Picture picture;
        quint8* luma = nullptr;
        quint8* chroma = nullptr;
        // What the picture holds: 0 for a new picture, else what its writer last set. Written only
        // while the picture is taken.
        quint64* generation = nullptr;
    };

    PicturePool();

    // A picture nobody else holds, of that (even) size: of the idle ones of that size, the one of
    // the newest generation; else one whose memory is large enough, holding nothing known. Its
    // samples are not cleared: a picture of generation 0 is written whole.
    Writable take(QSize size);

private:
    struct Buffer {
        QSize size;
        size_t capacity = 0;
        std::unique_ptr<quint8[]> bytes;
        quint64 generation = 0;
    };

    struct Idle {
        QMutex mutex;
        std::vector<std::unique_ptr<Buffer>> buffers;
    };

    // Shared with the pictures handed out, which may outlive the pool.
    std::shared_ptr<Idle> idle_;
};

} // namespace ryn
