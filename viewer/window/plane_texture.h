#pragma once

#include <QSGTexture>
#include <QSize>

class QRhiTexture;

namespace ryn {

// One plane of a picture as a single-channel texture that lives from picture to picture and is
// written in place: a new texture is made only when the plane's size changes. Render thread.
class PlaneTexture : public QSGTexture {
public:
    PlaneTexture();
    ~PlaneTexture() override;

    // The samples of the next picture's plane. They are read when the frame is rendered, so they
    // must stay valid until the next picture replaces them.
    void setPlane(const quint8* samples, int stride, QSize size);
    // Textures made so far: one for the first plane and one for each change of its size.
    int texturesMade() const { return texturesMade_; }

    qint64 comparisonKey() const override;
    QRhiTexture* rhiTexture() const override;
    QSize textureSize() const override { return size_; }
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }
    void commitTextureOperations(QRhi* rhi, QRhiResourceUpdateBatch* updates) override;

private:
    QRhiTexture* texture_ = nullptr;
    QSize size_;
    const quint8* samples_ = nullptr;
    int stride_ = 0;
    bool pending_ = false;
    int texturesMade_ = 0;
};

} // namespace ryn
