#pragma once

#include "platform/codec/rgb_converter.h"
#include "viewer/window/video_node.h"

#include <QImage>
#include <QSGSimpleTextureNode>

class QQuickWindow;

namespace ryn {

// The picture converted to RGB by libswscale and handed to the scene graph as an image: where the
// scene graph cannot run the shader (the software renderer). Render thread.
class ImageVideoNode : public QSGSimpleTextureNode, public VideoNode {
public:
    explicit ImageVideoNode(QQuickWindow& window);

    void show(const DecodedPicture& picture) override;
    void place(const QRectF& rect, double devicePixelRatio) override;
    int texturesMade() const override { return texturesMade_; }

private:
    QQuickWindow& window_;
    RgbConverter converter_;
    int texturesMade_ = 0;
};

} // namespace ryn
