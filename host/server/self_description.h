#pragma once

#include "power/wake_on_lan.h"
#include "protocol/session/host_description.h"

#include <optional>

namespace ryn {

class ScreenEncoder;

// This machine's `hello`: the encoder's picture size, frame rate, displays and captured
// application, and how a viewer can wake it later.
HostDescription describeHost(const ScreenEncoder& encoder, const std::optional<WakeOnLAN::Interface>& primary,
                             qint64 wakeIntervalMinutes);

} // namespace ryn
