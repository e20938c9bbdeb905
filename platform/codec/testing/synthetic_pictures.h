#pragma once

#include "platform/codec/picture.h"

namespace ryn::testing {

// Full-range NV12 pictures of a pattern that moves a little with every index: smooth ramps under
// fine detail, so that an encoder has real work and a decoder's result can be compared.
// `detail` (0..255) scales the fine part; high detail needs many bits.
Picture syntheticPicture(int width, int height, int index, int detail = 24);

} // namespace ryn::testing
