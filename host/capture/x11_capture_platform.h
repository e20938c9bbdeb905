#pragma once

#include "host/capture/capture_platform.h"
#include "platform/desktop/desktop_entry_cache.h"
#include "platform/x11/x_display.h"

#include <QMutex>

#include <memory>

namespace ryn {

// The X11 desktop as the screen capture sees it: displays are RandR outputs (the primary one is
// the main display), windows are the window manager's clients with the application ids of the
// application roster, frames include the window manager's decorations.
class X11CapturePlatform final : public CapturePlatform {
public:
    std::optional<ShareableContent> shareableContent(QString* error) override;
    void declareUserActivity() override;
    std::shared_ptr<CaptureStream> startStream(CaptureSink& sink, const CapturePlan& plan,
                                               const CaptureStreamConfiguration& configuration,
                                               QString* error) override;
    std::optional<QRect> windowFrame(quint32 windowID) override;

private:
    // Read by the capture starts, one at a time.
    DesktopEntryCache desktopEntries_;
    // A connection for frame queries, which come from any thread, one at a time.
    QMutex frameLock_;
    std::unique_ptr<XDisplay> frameDisplay_;
};

} // namespace ryn
