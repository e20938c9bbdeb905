#include "bench/session/session_mode.h"

namespace ryn::bench {

std::span<const SessionMode> sessionModes()
{
    static const SessionMode modes[] = {
        {"e2e", "draw-to-decoded delay, stamps shown, data rate and host load of four workloads", {}, runEndToEnd},
    };
    return modes;
}

} // namespace ryn::bench
