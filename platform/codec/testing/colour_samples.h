#pragma once

#include "platform/codec/decoded_picture.h"

#include <QPoint>
#include <QString>

namespace ryn::testing {

// One pixel's samples in full-range BT.709 (PictureColour).
struct ColourSamples {
    int y = 0;
    int cb = 0;
    int cr = 0;

    // The samples of an RGB colour given as 0xRRGGBB.
    static ColourSamples ofRgb(quint32 rgb);
    // The samples at a pixel of a decoded picture.
    static ColourSamples at(const DecodedPicture& picture, QPoint pixel);

    // Every sample within `tolerance` of the other's.
    bool near(const ColourSamples& other, int tolerance) const;
    QString toString() const;
};

} // namespace ryn::testing
