#pragma once

#include "pairing/relay_dialer.h"
#include "protocol/store/user_text.h"

namespace ryn {

// What the viewer shows while it waits for a host that cannot answer now.
struct HostStateText {
    static UserText of(const RelayDialer::HostState& state);
    // "59 phút", "2 tiếng", "1 ngày": whole units, truncated.
    static UserText sleepDuration(double seconds);
};

} // namespace ryn
