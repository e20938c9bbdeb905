#pragma once

#include "host/capture/capture_plan.h"
#include "host/capture/capture_sink.h"
#include "host/capture/capture_stream.h"
#include "host/capture/shareable_content.h"

#include <QRect>
#include <QString>

#include <memory>
#include <optional>

namespace ryn {

// What the screen capture needs of the desktop it runs on.
class CapturePlatform {
public:
    virtual ~CapturePlatform() = default;

    // The displays and windows on offer now; nothing, with the reason, when the desktop cannot be
    // read at all.
    virtual std::optional<ShareableContent> shareableContent(QString* error) = 0;
    // Turns sleeping displays on, as the user's own input would.
    virtual void declareUserActivity() = 0;
    // Starts delivering the plan's pictures (and the sound when asked) to the sink; the running
    // stream, or nothing with the reason.
    virtual std::shared_ptr<CaptureStream> startStream(CaptureSink& sink, const CapturePlan& plan,
                                                       const CaptureStreamConfiguration& configuration,
                                                       QString* error) = 0;
    // A window's frame on the desktop now; nothing when it is gone. Called from any thread.
    virtual std::optional<QRect> windowFrame(quint32 windowID) = 0;
};

} // namespace ryn
