#include "host/capture/picture_pool.h"

#include <algorithm>

namespace ryn {

PicturePool::PicturePool() : idle_(std::make_shared<Idle>()) {}

PicturePool::Writable PicturePool::take(QSize size)
{
    std::unique_ptr<Buffer> buffer;
    {
        QMutexLocker lock(&idle_->mutex);
        // Pictures of another size are of no more use: the capture changed its output.
        std::erase_if(idle_->buffers, [&](const std::unique_ptr<Buffer>& b) { return b->size != size; });
        const auto newest = std::max_element(idle_->buffers.begin(), idle_->buffers.end(),
                                             [](const auto& a, const auto& b) { return a->generation < b->generation; });
        if (newest != idle_->buffers.end()) {
            buffer = std::move(*newest);
            idle_->buffers.erase(newest);
        }
    }
    const int stride = (size.width() + PictureScaler::rowAlignment - 1) / PictureScaler::rowAlignment
        * PictureScaler::rowAlignment;
    if (!buffer)
        buffer.reset(new Buffer{size, std::vector<quint8>(size_t(stride) * size_t(size.height()) * 3 / 2), 0});
    Writable out;
    out.luma = buffer->bytes.data();
    out.chroma = out.luma + qsizetype(stride) * size.height();
    out.generation = &buffer->generation;
    out.picture.width = size.width();
    out.picture.height = size.height();
    out.picture.luma = out.luma;
    out.picture.lumaStride = stride;
    out.picture.chroma = out.chroma;
    out.picture.chromaStride = stride;
    std::weak_ptr<Idle> pool = idle_;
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
