#pragma once

#include "platform/codec/compression_types.h"

#include <cstdint>
#include <memory>
#include <x265.h>

namespace ryn {

struct X265ParamDeleter {
    void operator()(x265_param* p) const { x265_param_free(p); }
};
using X265Params = std::unique_ptr<x265_param, X265ParamDeleter>;

// The parameters an HEVC session opens libx265 with; nothing for an unknown preset.
X265Params x265Parameters(const CompressionSetup& setup, const CompressionProperties& properties);

} // namespace ryn
