#pragma once

#include <QString>

#include <optional>

namespace ryn::bench {

// The pairing server's relayed pipe: 64 KiB binary messages from one session connection to another
// through the server's relay (both sides joined as the host and the viewer join a call's session,
// and handed over as the roles hand them), against the same messages over one direct loopback
// WebSocket between two session connections, in the same run. The sender keeps at most 16 MiB on
// its way, enough that neither path waits for its round trip at loopback speeds. Rounds of each
// path are taken in turns and each path's best round counts, so that a shared machine's other
// work, which only ever slows a round, weighs on neither.
struct RelayThroughput {
    // Bytes per second of each path's best round.
    double direct = 0;
    double relayed = 0;

    // Registers a host at the server on `serverHost` and calls it from 127.0.0.1; nothing when the
    // pipe could not be set up (why is printed).
    static std::optional<RelayThroughput> measure(const QString& serverHost, int rounds);
};

} // namespace ryn::bench
