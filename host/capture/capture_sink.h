#pragma once

#include "host/capture/audio_sample_buffer.h"
#include "host/capture/screen_sample.h"

#include <QString>

namespace ryn {

// Where a running capture stream delivers what it captures, on its own threads.
class CaptureSink {
public:
    virtual ~CaptureSink() = default;

    // One picture, on the capture queue; the sink may change the picture in place.
    virtual void encodeFrame(ScreenSample& sample) = 0;
    // One block of the system's sound; returns at once.
    virtual void appendSound(const AudioSampleBuffer& buffer) = 0;
    // The stream ended by itself and delivers nothing more.
    virtual void streamDidStop(const QString& description) = 0;
};

} // namespace ryn
