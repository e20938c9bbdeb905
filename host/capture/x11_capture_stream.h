#pragma once

#include "base/serial_queue.h"
#include "host/capture/capture_sink.h"
#include "host/capture/capture_stream.h"
#include "platform/audio/pulse_monitor_capture.h"
#include "platform/x11/x_screen_grabber.h"

#include <QMutex>

#include <memory>

namespace ryn {

// A running capture of one display or window of the X screen. The capture queue ("kelvo.capture")
// watches the X server's damage and pointer events and takes a picture when they tell of a change,
// at most one per frame interval; it scales and converts the picture and hands it to the sink.
// With sound on, the default output's sound goes to the sink too. When the capture cannot go on
// (the window closed, the display went away, the X server failed) it stops and tells the sink.
class X11CaptureStream final : public CaptureStream, public std::enable_shared_from_this<X11CaptureStream> {
public:
    // Nothing, with the reason, when the target cannot be captured.
    static std::shared_ptr<X11CaptureStream> start(CaptureSink& sink, const XScreenGrabber::Target& target,
                                                   const CaptureStreamConfiguration& configuration, QString* error);
    ~X11CaptureStream() override;

    std::optional<QString> updateConfiguration(const CaptureStreamConfiguration& configuration) override;
    void requestPicture(double afterSeconds) override;
    // Once it returns, the sink hears nothing more from this stream.
    void stopCapture() override;

private:
    class Worker;

    explicit X11CaptureStream(CaptureSink& sink);
    void setSound(bool on);

    CaptureSink& sink_;
    SerialQueue queue_;
    // Made, used and destroyed on the queue.
    std::unique_ptr<Worker> worker_;
    QMutex soundLock_;
    PulseMonitorCapture sound_;
};

} // namespace ryn
