/*
 * Works out which part of the X screen the viewer's picture comes from. The encoder's window frame
 * wins when it has one; otherwise the RandR bounds of the display at the encoder's current index
 * are used. The RandR connection is opened lazily.
 */
#include "host/server/services/capture_area_source.h"

#include "host/capture/screen_encoder.h"

namespace ryn {

std::optional<quint32> capturedDisplayID(const ScreenEncoder& encoder)
{
    const QList<quint32> displays = encoder.displayIDs();
    const qint64 index = encoder.currentDisplayIndex();
    // Any index outside the list, such as -1, gives no display.
    if (index < 0 || index >= displays.size())
        return std::nullopt;
    return displays.at(index);
}

CaptureAreaSource::CaptureAreaSource(ScreenEncoder& encoder) : encoder_(encoder) {}

CaptureAreaSource::~CaptureAreaSource() = default;

std::optional<QRect> CaptureAreaSource::current()
{
    if (const std::optional<QRect> frame = encoder_.currentWindowFrame())
        return frame;
    return displayBounds(capturedDisplayID(encoder_));
}

std::optional<QRect> CaptureAreaSource::displayBounds(std::optional<quint32> display)
{
    // Opened on first use and reopened once lost; a failed open leaves it null, so the next call
    // tries again.
    if (!screens_ || screens_->isLost())
        screens_ = RandrScreens::open();
    return screens_ ? screens_->bounds(display) : std::nullopt;
}

} // namespace ryn
