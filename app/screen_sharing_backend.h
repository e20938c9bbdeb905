#pragma once

#include "platform/process/command_runner.h"
#include "protocol/store/user_text.h"

#include <QFuture>

namespace ryn {

// How the system's own screen-sharing service is switched on or off, with the rights that takes.
// The answer is the switch's exit status (0 for success) and the text it left, the reason on
// failure.
class ScreenSharingBackend {
public:
    virtual ~ScreenSharingBackend() = default;

    virtual QFuture<CommandResult> setEnabled(bool on) = 0;
    // Why a switch failed, for the user: the text it left.
    virtual UserText reason(const CommandResult& result) const { return UserText::verbatim(result.output); }
};

} // namespace ryn
