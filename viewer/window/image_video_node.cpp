/*
 * Converts each decoded picture to an RGB32 image and uploads it as a texture the node owns,
 * replacing the one shown; placing picks nearest filtering when drawnPixelForPixel says so for the
 * rect, ratio and texture size, otherwise linear.
 */
#include "viewer/window/image_video_node.h"

#include <QQuickWindow>

namespace ryn {

ImageVideoNode::ImageVideoNode(QQuickWindow& window) : window_(window)
{
    setOwnsTexture(true);
    setFiltering(QSGTexture::Linear);
}

void ImageVideoNode::show(const DecodedPicture& picture)
{
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    // A failed allocation or conversion leaves the previous texture on screen.
    if (image.isNull() || !converter_.convert(picture, image.bits(), int(image.bytesPerLine())))
        return;
    QSGTexture* texture = window_.createTextureFromImage(image);
    if (!texture)
        return;
    ++texturesMade_;
    setTexture(texture);
}

void ImageVideoNode::place(const QRectF& rect, double devicePixelRatio)
{
    setRect(rect);
    const QSize size = texture() ? texture()->textureSize() : QSize();
    setFiltering(drawnPixelForPixel(rect, devicePixelRatio, size) ? QSGTexture::Nearest : QSGTexture::Linear);
}

} // namespace ryn
