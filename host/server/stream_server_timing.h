#pragma once

#include "host/server/guessing_guard.h"
#include "host/server/guest_arrival.h"

#include <chrono>

namespace ryn {

// The stream server's time constants, handed to each of its parts; tests pass shorter ones.
struct StreamServerTiming {
    // The listener's retries come after 2, 4, 8, 16, then every 30 of these.
    std::chrono::milliseconds listenerRetryUnit{1000};
    // A connection that has not proved the passcode by then is closed.
    std::chrono::milliseconds handshakeDeadline{10000};
    // A proof that waits for its turn is not held to the deadline above, only to this, counted
    // from when it may be checked.
    std::chrono::milliseconds proofWait{30000};
    // The host-wide budget of wrong proofs gains one back this often (12 a minute), up to
    // `ProofBudget::hostBurst`.
    std::chrono::milliseconds proofEvery{5000};
    // A known viewer's own lane beside that budget gains its one check back this often.
    std::chrono::milliseconds knownProofEvery{20000};
    // How long after the message that ends it a connection is cancelled: the owner's kick, and
    // the refusal of a connection to this machine itself or of a wrong proof.
    std::chrono::milliseconds kickClose{350};
    std::chrono::milliseconds kickedClose{300};
    // A refused or replaced viewer's connection is cancelled this long after its `kicked`; the
    // same viewer calling round a running direct pipe is dropped after `relayDropClose`.
    std::chrono::milliseconds refusalClose{400};
    std::chrono::milliseconds relayDropClose{200};
    std::chrono::milliseconds adaptTick{250};
    // A browser's WebRTC link whose channel is not open this long after its first signal gives up
    // and tells the browser why it stays on the relay; a link that opens takes a second or two.
    std::chrono::milliseconds rtcOpenWait{10000};
    GuessingGuardTiming guessing;
    SessionStartTiming sessionStart;
};

} // namespace ryn
