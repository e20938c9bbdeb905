/*
 * Works out the screen rectangle the encoder's picture covers: the captured window's frame when
 * one exists, else the RandR bounds of the captured display. The X connection is reopened whenever
 * it is lost, and the layout is reread after that or once displayRefresh has passed.
 */
#include "host/server/capture_area_source.h"

#include "host/capture/screen_encoder.h"

namespace ryn {

std::optional<quint32> capturedDisplayID(const ScreenEncoder& encoder)
{
    const QList<quint32> displays = encoder.displayIDs();
    const qint64 index = encoder.currentDisplayIndex();
    // A negative or too-large index gives no display.
    if (index < 0 || index >= displays.size())
        return std::nullopt;
    return displays.at(index);
}

CaptureAreaSource::CaptureAreaSource(ScreenEncoder& encoder, Timing timing) : encoder_(encoder), timing_(timing) {}

CaptureAreaSource::~CaptureAreaSource() = default;

std::optional<QRect> CaptureAreaSource::current()
{
    if (const std::optional<QRect> frame = encoder_.currentWindowFrame())
        return frame;
    return displayBounds(capturedDisplayID(encoder_));
}

std::optional<QRect> CaptureAreaSource::displayBounds(std::optional<quint32> display)
{
    const auto now = std::chrono::steady_clock::now();
    if (!display_ || display_->isLost()) {
        display_ = XDisplay::open();
        // A new connection invalidates the cached layout, forcing a reread below.
        layout_.reset();
    }
    if (!display_)
        return std::nullopt;
    if (!layout_ || now - readAt_ >= timing_.displayRefresh) {
        layout_ = RandrLayout::read(*display_);
        readAt_ = now;
    }
    const auto screen = layout_ ? layout_->screenFor(display) : std::nullopt;
    if (!screen)
        return std::nullopt;
    return screen->bounds;
}

} // namespace ryn
