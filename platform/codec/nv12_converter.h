#pragma once

#include "platform/codec/picture_scaler.h"

#include <QRect>

namespace ryn {

// Converts screen pixels to full-range NV12 of the same size with exactly the colour description
// of PictureColour, placing and filtering the chroma as libswscale does (each sample averages a
// pair of pixels across and four rows down, weighted 1 3 3 1, sited between its two rows), so that
// its samples stay within a step of libswscale's. It converts any area on its own, which lets a
// capture convert only what changed.
struct Nv12Converter {
    // The area of the picture whose samples depend on the pixels of `changed`: whole chroma
    // samples, so even on every side, and a row more up and down for the chroma filter.
    static QRect affectedArea(QRect changed, QSize size);

    // Converts the luma of `area` and the chroma samples sited in it. The area must be even on
    // every side and lie within both pictures, which are of one size.
    static void convert(const ScreenPixels& source, const NV12Planes& target, QRect area);
};

} // namespace ryn
