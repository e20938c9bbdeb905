#pragma once

#include "platform/x11/randr_screens.h"

#include <QRect>

#include <memory>
#include <optional>

namespace ryn {

class ScreenEncoder;

// The display the encoder captures; none when its index lies outside its list of displays.
std::optional<quint32> capturedDisplayID(const ScreenEncoder& encoder);

// Where on the X screen the viewer's picture comes from, so that its pointer fractions can be
// placed: the captured window's frame while one window is captured, else the rectangle of the
// captured display (the main display's when the encoder's index lies outside its list). It keeps
// an X connection of its own for RandR and is used from one thread.
class CaptureAreaSource {
public:
    explicit CaptureAreaSource(ScreenEncoder& encoder);
    ~CaptureAreaSource();

    // Nothing when no X server can be reached or the display is not lit.
    std::optional<QRect> current();

private:
    std::optional<QRect> displayBounds(std::optional<quint32> display);

    ScreenEncoder& encoder_;
    std::unique_ptr<RandrScreens> screens_;
};

} // namespace ryn
