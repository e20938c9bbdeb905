#pragma once

#include "platform/codec/compression_types.h"

namespace ryn {

// The settings of one capture and compression pipeline.
struct ScreenEncoderConfig {
    // Largest output width in pixels; the source is scaled down to it, never up.
    qint64 width = 1920;
    qint64 fps = 30;
    // What the frames may spend: the link's rate and the frames' within it.
    EncoderRate rate;
    qint64 keyframeIntervalSeconds = 4;
    quint32 codec = VideoCodec::h264;
    bool grayscale = false;
    // Frame rate kept while the screen is static and the guest idle.
    qint64 idleFps = 15;
    // The pointer is drawn into the picture; false when the viewer draws its own.
    bool embedCursor = true;
    bool captureAudio = false;

    friend bool operator==(const ScreenEncoderConfig&, const ScreenEncoderConfig&) = default;
};

} // namespace ryn
