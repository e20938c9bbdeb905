#pragma once

#include "platform/codec/decoded_picture.h"
#include "platform/codec/picture.h"

#include <QRect>

namespace ryn::testing {

// Peak signal-to-noise ratio in dB of the decoded picture against its source, over all planes;
// 0 when the sizes differ.
double psnr(const DecodedPicture& decoded, const Picture& source);
// The same over the samples of `area` alone, which must be even on every side.
double psnrWithin(const DecodedPicture& decoded, const Picture& source, QRect area);
// The same over the luma plane alone.
double lumaPsnr(const DecodedPicture& decoded, const Picture& source);

} // namespace ryn::testing
