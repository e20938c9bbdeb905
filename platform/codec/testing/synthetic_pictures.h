#pragma once

#include "platform/codec/decoded_picture.h"
#include "platform/codec/picture.h"

#include <optional>

namespace ryn::testing {

// Full-range NV12 pictures of a pattern that moves a little with every index: smooth ramps under
// fine detail, so that an encoder has real work and a decoder's result can be compared.
// `detail` (0..255) scales the fine part; high detail needs many bits.
Picture syntheticPicture(int width, int height, int index, int detail = 24);

// The same picture with its index (0..65535) drawn in along the top edge as 16 black or white
// squares, which `pictureNumber` reads back from the decoded picture.
Picture numberedPicture(int width, int height, int index, int detail = 24);
std::optional<int> pictureNumber(const DecodedPicture& picture);

} // namespace ryn::testing
