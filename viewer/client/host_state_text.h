#pragma once

#include "pairing/relay_dialer.h"

#include <QString>

namespace ryn {

// What the viewer shows while it waits for a host that cannot answer now.
struct HostStateText {
    static QString of(const RelayDialer::HostState& state);
    // "59 phút", "2 tiếng", "1 ngày": whole units, truncated.
    static QString sleepDuration(double seconds);
};

} // namespace ryn
