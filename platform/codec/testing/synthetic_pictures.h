#pragma once

#include "platform/codec/decoded_picture.h"
#include "platform/codec/picture.h"

#include <QRect>

#include <optional>

namespace ryn::testing {

// Full-range NV12 pictures of a pattern that moves a little with every index: smooth ramps under
// fine detail, so that an encoder has real work and a decoder's result can be compared.
// `detail` (0..255) scales the fine part; high detail needs many bits.
Picture syntheticPicture(int width, int height, int index, int detail = 24);

// A copy of `base` (packed rows) with the samples of `area`, even on every side, taken from
// `patch`, a picture of the same size.
Picture patched(const Picture& base, const Picture& patch, QRect area);

// The same picture with its index (0..65535) drawn in along the top edge as 16 black or white
// squares, which `pictureNumber` reads back from the decoded picture.
Picture numberedPicture(int width, int height, int index, int detail = 24);
std::optional<int> pictureNumber(const DecodedPicture& picture);

} // namespace ryn::testing
