#pragma once

#include "host/capture/capture_pipeline.h"

#include <QRect>

#include <optional>

namespace ryn {

// The screen capture behind a ScreenEncoder: it starts a capture of one display, or of one
// application's window, for one configuration. The start runs inside the encoder's gate and
// establishes, through the pipeline it is handed, the configuration, the displays, the source and
// output sizes, the compression session and the stream, or reports its failure; it never throws.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    virtual void startCapture(CapturePipeline& pipeline, std::optional<quint32> displayID,
                              const ScreenEncoderConfig& config) = 0;

    // A window's frame on the desktop as the window system has it now; nothing when the window
    // is gone. Called from any thread.
    virtual std::optional<QRect> windowFrame(quint32 windowID) = 0;
};

} // namespace ryn
