#pragma once

#include "platform/codec/compression_types.h"

#include <cstdint>
#include <x264.h>

namespace ryn {

// The parameters an H.264 session opens libx264 with; false for an unknown preset.
bool x264Parameters(const CompressionSetup& setup, const CompressionProperties& properties, x264_param_t* out);

} // namespace ryn
