#pragma once

#include "platform/codec/decoded_picture.h"

#include <QRectF>
#include <QSize>

namespace ryn {

// A picture drawn at its own size, pixel for pixel, is sampled without filtering: the same result
// for less work, which a GPU does not notice and a software renderer does.
inline bool drawnPixelForPixel(const QRectF& rect, double devicePixelRatio, QSize picture)
{
    return qAbs(rect.width() * devicePixelRatio - picture.width()) < 0.5
        && qAbs(rect.height() * devicePixelRatio - picture.height()) < 0.5;
}

// A scene-graph node that draws remote pictures. Render thread.
class VideoNode {
public:
    virtual ~VideoNode() = default;

    // The picture to draw from the next frame on; it is kept as long as it is drawn.
    virtual void show(const DecodedPicture& picture) = 0;
    // Where the picture lies in the item, whose device pixels are `devicePixelRatio` to a point.
    virtual void place(const QRectF& rect, double devicePixelRatio) = 0;
    // Textures made so far, for checking that they are kept between pictures of one size.
    virtual int texturesMade() const = 0;
};

} // namespace ryn
