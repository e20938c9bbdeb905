#pragma once

#include "platform/codec/picture.h"

#include <QMutex>
#include <QSize>

#include <memory>
#include <vector>

namespace ryn {

// Full-range NV12 pictures of one size, reused once every holder (the capture, the compressor) has
// let go of them, so that a running capture does not allocate a fresh picture, and fault in its
// pages, for every frame. A picture comes back from whatever thread drops it last.
class PicturePool {
public:
    // Most idle pictures kept.
    static constexpr size_t capacity = 8;

    struct Writable {
        Picture picture;
        quint8* luma = nullptr;
        quint8* chroma = nullptr;
    };

    PicturePool();

    // A picture nobody else holds, of that (even) size.
    Writable take(QSize size);

private:
    struct Buffer {
        QSize size;
        std::vector<quint8> bytes;
    };
    struct Idle {
        QMutex mutex;
        std::vector<std::unique_ptr<Buffer>> buffers;
    };

    // Shared with the pictures handed out, which may outlive the pool.
    std::shared_ptr<Idle> idle_;
};

} // namespace ryn
