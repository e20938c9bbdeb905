/*
 * Builds the `HostDescription` for this host from the encoder's current output size, frame rate,
 * display count, display index and focused application, adding the primary interface's MAC and LAN
 * address when one is given, along with the wake interval.
 */
#include "host/server/self_description.h"

#include "host/capture/screen_encoder.h"

namespace ryn {

HostDescription describeHost(const ScreenEncoder& encoder, const std::optional<WakeOnLAN::Interface>& primary,
                             qint64 wakeIntervalMinutes)
{
    HostDescription description;
    const QSize size = encoder.outputSize();
    description.width = size.width();
    description.height = size.height();
    description.fps = encoder.config().fps;
    description.displays = encoder.displayIDs().size();
    description.current = encoder.currentDisplayIndex();
    // With no focused application the field is an empty string.
    description.app = encoder.focusedApp().value_or(QString());
    // Without an interface, `mac` and `lan` keep their default values.
    if (primary) {
        description.mac = primary->mac;
        description.lan = primary->ip;
    }
    description.wakeEvery = wakeIntervalMinutes;
    return description;
}

} // namespace ryn
