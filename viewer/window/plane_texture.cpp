/*
 * Shows one picture plane to the scene graph as an R8 texture. setPlane only records the sample
 * pointer and marks an upload as pending. commitTextureOperations, called during rendering,
 * remakes the native texture when the size differs and then uploads the recorded rows. The old
 * texture is released later, so frames still in flight can finish with it.
 */
#include "viewer/window/plane_texture.h"

#include <QtGui/private/qrhi_p.h>

namespace ryn {

PlaneTexture::PlaneTexture()
{
    setFiltering(QSGTexture::Linear);
    setHorizontalWrapMode(QSGTexture::ClampToEdge);
    setVerticalWrapMode(QSGTexture::ClampToEdge);
}

PlaneTexture::~PlaneTexture()
{
    // Released once the frames in flight no longer use it.
    if (texture_)
        texture_->deleteLater();
}

void PlaneTexture::setPlane(const quint8* samples, int stride, QSize size)
{
    // Counted here, when the size is set: an empty size never counts, and the same size given
    // twice counts once.
    if (size != size_ && !size.isEmpty())
        ++texturesMade_;
    samples_ = samples;
    stride_ = stride;
    size_ = size;
    // A null pointer or an empty size leaves nothing to upload, so the next commit returns early
    // and the old texture stays.
    pending_ = samples != nullptr && !size.isEmpty();
}

qint64 PlaneTexture::comparisonKey() const
{
    // Before any texture exists, the object's own address keeps its key distinct from other
    // planes.
    return texture_ ? qint64(quintptr(texture_)) : qint64(quintptr(this));
}

QRhiTexture* PlaneTexture::rhiTexture() const
{
    return texture_;
}

void PlaneTexture::commitTextureOperations(QRhi* rhi, QRhiResourceUpdateBatch* updates)
{
    if (!pending_)
        return;
    pending_ = false;
    if (!texture_ || texture_->pixelSize() != size_) {
        if (texture_)
            texture_->deleteLater();
        texture_ = rhi->newTexture(QRhiTexture::R8, size_);
        // If creation fails no texture is kept, and rhiTexture returns null until a later pending
        // plane is made.
        if (!texture_->create()) {
            delete texture_;
            texture_ = nullptr;
            return;
        }
    }
    // The samples are not copied: the picture that holds them outlives this frame.
    QRhiTextureSubresourceUploadDescription plane(
        QByteArray::fromRawData(reinterpret_cast<const char*>(samples_), qsizetype(stride_) * size_.height()));
    plane.setDataStride(quint32(stride_));
    plane.setSourceSize(size_);
    updates->uploadTexture(texture_, QRhiTextureUploadDescription(QRhiTextureUploadEntry(0, 0, plane)));
}

} // namespace ryn
