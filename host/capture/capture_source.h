#pragma once

#include "host/capture/screen_encoder_config.h"

#include <optional>

namespace ryn {

class ScreenEncoder;

// The screen capture behind a ScreenEncoder: it starts a capture of one display for one
// configuration. The start runs inside the encoder's gate and establishes, through the encoder's
// capture-start operations, the configuration, the displays, the source and output sizes, the
// compression session and the stream, or reports its failure; it never throws.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    virtual void startCapture(ScreenEncoder& encoder, std::optional<quint32> displayID,
                              const ScreenEncoderConfig& config) = 0;
};

} // namespace ryn
