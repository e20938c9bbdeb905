#pragma once

#include "host/capture/capture_platform.h"
#include "host/capture/capture_source.h"

#include <chrono>
#include <functional>
#include <memory>

namespace ryn {

struct ScreenCaptureTiming {
    // Between two looks for displays while none is there (a machine that has just woken).
    std::chrono::milliseconds displayWait{700};
};

// The capture start of a ScreenEncoder on any desktop: the permission check, the displays (with a
// wait for ones still asleep), the choice of display or application window, the output size, the
// compression session and the stream. Failures reach the encoder's `onError` and the program log.
class ScreenCapture final : public CaptureSource {
public:
    using Timing = ScreenCaptureTiming;
    // Looks after the first that finds no display.
    static constexpr int displayWaitRetries = 12;

    explicit ScreenCapture(std::unique_ptr<CapturePlatform> platform, Timing timing = {});

    void startCapture(CapturePipeline& pipeline, std::optional<quint32> displayID,
                      const ScreenEncoderConfig& config) override;
    std::optional<QRect> windowFrame(quint32 windowID) override;

    // The content, asked again while it holds no display, up to the retry limit; after the first
    // empty answer the displays are woken. Nothing, with the reason, when the desktop cannot be read.
    std::optional<ShareableContent> loadShareableContent(const std::function<void(const QString&)>& log,
                                                         QString* error);

private:
    bool checkPermission(CapturePipeline& pipeline);
    void focusOn(CapturePipeline& pipeline, const CapturePlan& plan, const std::optional<QString>& wanted);

    std::unique_ptr<CapturePlatform> platform_;
    const Timing timing_;
};

} // namespace ryn
