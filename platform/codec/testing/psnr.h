#pragma once

#include "platform/codec/decoded_picture.h"
#include "platform/codec/picture.h"

namespace ryn::testing {

// Peak signal-to-noise ratio in dB of the decoded picture against its source, over all planes;
// 0 when the sizes differ.
double psnr(const DecodedPicture& decoded, const Picture& source);
// The same over the luma plane alone.
double lumaPsnr(const DecodedPicture& decoded, const Picture& source);

} // namespace ryn::testing
