#pragma once

#include "platform/x11/randr_layout.h"
#include "platform/x11/x_display.h"

#include <QRect>

#include <chrono>
#include <memory>
#include <optional>

namespace ryn {

class ScreenEncoder;

// The display the encoder captures; none when its index lies outside its list of displays.
std::optional<quint32> capturedDisplayID(const ScreenEncoder& encoder);

struct CaptureAreaSourceTiming {
    // Displays change rarely; their rectangles are read again at most this often.
    std::chrono::milliseconds displayRefresh{1000};
};

// Where on the X screen the viewer's picture comes from, so that its pointer fractions can be
// placed: the captured window's frame while one window is captured, else the rectangle of the
// captured display (the main display's when the encoder's index lies outside its list). It keeps
// an X connection of its own for RandR and is used from one thread.
class CaptureAreaSource {
public:
    using Timing = CaptureAreaSourceTiming;

    explicit CaptureAreaSource(ScreenEncoder& encoder, Timing timing = {});
    ~CaptureAreaSource();

    // Nothing when no X server can be reached or the display is not lit.
    std::optional<QRect> current();

private:
    std::optional<QRect> displayBounds(std::optional<quint32> display);

    ScreenEncoder& encoder_;
    const Timing timing_;
    std::unique_ptr<XDisplay> display_;
    std::optional<RandrLayout> layout_;
    std::chrono::steady_clock::time_point readAt_;
};

} // namespace ryn
