#pragma once

#include "viewer/window/plane_texture.h"
#include "viewer/window/video_node.h"

#include <QMatrix4x4>
#include <QSGGeometryNode>
#include <QSGMaterial>

#include <array>

namespace ryn {

// The three planes of a picture and the conversion of its samples to RGB.
class YuvMaterial : public QSGMaterial {
public:
    YuvMaterial();

    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode mode) const override;
    int compare(const QSGMaterial* other) const override;

    void setPicture(const DecodedPicture& picture);
    void setFiltering(QSGTexture::Filtering filtering);
    QSize pictureSize() const { return QSize(picture_.width, picture_.height); }
    PlaneTexture& plane(int index) { return planes_[size_t(index)]; }
    const PlaneTexture& plane(int index) const { return planes_[size_t(index)]; }
    const QMatrix4x4& toRgb() const { return toRgb_; }

private:
    std::array<PlaneTexture, 3> planes_;
    QMatrix4x4 toRgb_;
    // Holds the planes' samples until the next picture replaces them.
    DecodedPicture picture_;
};

// The picture drawn by the GPU: its planes uploaded into textures kept from frame to frame, the
// conversion to RGB done by a fragment shader. Render thread.
class YuvVideoNode : public QSGGeometryNode, public VideoNode {
public:
    YuvVideoNode();

    void show(const DecodedPicture& picture) override;
    void place(const QRectF& rect, double devicePixelRatio) override;
    int texturesMade() const override;

private:
    QSGGeometry geometry_;
    YuvMaterial material_;
};

} // namespace ryn
