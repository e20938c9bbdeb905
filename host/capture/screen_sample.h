#pragma once

#include "platform/codec/picture.h"

#include <QList>
#include <QRect>

#include <optional>

namespace ryn {

// What the capture says about one delivered picture.
struct FrameInfo {
    // The capture's frame status: 0 for a complete new picture; anything else is not one.
    int status = 0;
    // The areas that changed since the previous picture, in the picture's pixels; absent when
    // the capture cannot tell.
    std::optional<QList<QRect>> dirtyRects;
};

// One picture as the screen capture delivers it to the frame path.
struct ScreenSample {
    // Without planes there is no picture to encode.
    Picture picture;
    // The chroma plane of `picture` when the capture lets the frame path change it in place (grey
    // pictures); null when it may not be written.
    quint8* writableChroma = nullptr;
    // What the capture records the picture to hold, when it records it: whoever changes the picture
    // in place sets it to 0, so that the capture converts it afresh before it uses it again.
    quint64* generation = nullptr;
    // Absent when the capture attached nothing to the picture.
    std::optional<FrameInfo> info;
    // Areas of the picture in which lies every sample, of either plane, that differs from the
    // previous picture: the changed areas with what the conversion's filters reach around them.
    // Absent when the capture cannot tell.
    std::optional<QList<QRect>> changedSamples;
};

} // namespace ryn
