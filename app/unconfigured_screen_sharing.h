#pragma once

#include "app/screen_sharing_backend.h"

namespace ryn {

// This build knows of no system screen-sharing service it may switch: a VNC server on port 5900
// is the user's own to start. Every switch fails and says so.
class UnconfiguredScreenSharing final : public ScreenSharingBackend {
public:
    QFuture<CommandResult> setEnabled(bool on) override;
    UserText reason(const CommandResult& result) const override;
};

} // namespace ryn
