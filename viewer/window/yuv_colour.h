#pragma once

#include <QMatrix4x4>

namespace ryn {

// The conversion of a decoded picture's samples to RGB as the stream describes it: video or full
// range, and the H.273 matrix (BT.601, BT.709 or BT.2020; see DecodedPicture::effectiveMatrix).
struct YuvColour {
    // Applied to (Y, Cb, Cr, 1), each sample scaled to 0..1, it gives (R, G, B, 1).
    static QMatrix4x4 toRgb(bool fullRange, int matrix);
};

} // namespace ryn
