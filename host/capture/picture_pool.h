#pragma once

#include "platform/codec/picture.h"
#include "platform/codec/picture_scaler.h"

#include <QMutex>
#include <QSize>

#include <memory>
#include <vector>

namespace ryn {

// Full-range NV12 pictures of one size, reused once every holder (the capture, the compressor) has
// let go of them, so that a running capture does not allocate a fresh picture, and fault in its
// pages, for every frame. Rows are padded as the scaler needs to convert on several threads. Each picture keeps a generation, the number its writer last gave to what
// it holds, so that a writer can bring an old picture up to date instead of writing it whole. A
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

    // A picture nobody else holds, of that (even) size: of the idle ones, the one of the newest
    // generation.
    Writable take(QSize size);

private:
    struct Buffer {
        QSize size;
        std::vector<quint8> bytes;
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
