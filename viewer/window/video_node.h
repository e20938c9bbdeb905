#pragma once

#include "platform/codec/decoded_picture.h"

#include <QRectF>

namespace ryn {

// A scene-graph node that draws remote pictures. Render thread.
class VideoNode {
public:
    virtual ~VideoNode() = default;

    // The picture to draw from the next frame on; it is kept as long as it is drawn.
    virtual void show(const DecodedPicture& picture) = 0;
    // Where the picture lies in the item.
    virtual void place(const QRectF& rect) = 0;
    // Textures made so far, for checking that they are kept between pictures of one size.
    virtual int texturesMade() const = 0;
};

} // namespace ryn
