/*
 * Hands out NV12 pictures from idle buffers kept in the shared Idle list, allocating only when
 * none is large enough. Each picture's storage is a shared_ptr whose deleter returns the buffer to
 * that list. The list is reached through a weak_ptr, so a picture dropped after the pool is gone
 * simply frees its memory.
 */
#include "host/capture/picture_pool.h"

#include <algorithm>

namespace ryn {

PicturePool::PicturePool() : idle_(std::make_shared<Idle>()) {}

namespace {

int strideOf(int width)
{
    // Rounds the width up to a multiple of rowAlignment: were it 32, a width of 100 would give a
    // stride of 128.
    return (width + PictureScaler::rowAlignment - 1) / PictureScaler::rowAlignment * PictureScaler::rowAlignment;
}

} // namespace

PicturePool::Writable PicturePool::take(QSize size)
{
    const int stride = strideOf(size.width());
    // Luma rows plus half as many chroma rows of the same stride, so 1.5 bytes per padded pixel.
    const size_t needed = size_t(stride) * size_t(size.height()) * 3 / 2;
    std::unique_ptr<Buffer> buffer;
    {
        QMutexLocker lock(&idle_->mutex);
        // Memory too small for the capture's output is of no more use.
        std::erase_if(idle_->buffers, [&](const std::unique_ptr<Buffer>& b) { return b->capacity < needed; });
        const auto preferred = [&](const auto& a, const auto& b) {
            // Prefers a buffer already laid out for this size, then the newest generation; among
            // buffers of other sizes, the choice only decides whose memory is reused.
            return std::pair(a->size == size, a->generation) < std::pair(b->size == size, b->generation);
        };
        const auto best = std::max_element(idle_->buffers.begin(), idle_->buffers.end(), preferred);
        if (best != idle_->buffers.end()) {
            buffer = std::move(*best);
            idle_->buffers.erase(best);
        }
    }
    if (!buffer)
        buffer.reset(new Buffer{size, needed, std::unique_ptr<quint8[]>(new quint8[needed]), 0});
    // Memory laid out for another size holds nothing valid here, so generation 0 tells the writer
    // to convert it whole.
    if (buffer->size != size) {
        buffer->size = size;
        buffer->generation = 0;
    }
    Writable out;
    out.luma = buffer->bytes.get();
    out.chroma = out.luma + qsizetype(stride) * size.height();
    out.generation = &buffer->generation;
    out.picture.width = size.width();
    out.picture.height = size.height();
    out.picture.luma = out.luma;
    out.picture.lumaStride = stride;
    out.picture.chroma = out.chroma;
    out.picture.chromaStride = stride;
    std::weak_ptr<Idle> pool = idle_;
    // The deleter runs on whichever thread drops the last holder; it keeps the buffer only while
    // the pool lives and has fewer than capacity idle buffers, and otherwise frees it.
    out.picture.storage = std::shared_ptr<Buffer>(buffer.release(), [pool](Buffer* dropped) {
        std::unique_ptr<Buffer> owned(dropped);
        if (const auto idle = pool.lock()) {
            QMutexLocker lock(&idle->mutex);
            if (idle->buffers.size() < capacity)
                idle->buffers.push_back(std::move(owned));
        }
    });
    return out;
}

} // namespace ryn
