#pragma once

#include "viewer/client/session_sender.h"

#include <chrono>

namespace ryn {

// The time limits of the client's attempts and of a running session.
struct StreamClientTimes {
    double probeSeconds = 1.5; // the public-address probe before a call
    std::chrono::milliseconds ticket{12000};
    std::chrono::milliseconds lanAttempt{1500};
    std::chrono::milliseconds waitRecall{30000}; // calling a sleeping host again
    std::chrono::milliseconds waitRetry{5000};   // after a wait that ended without the host
    std::chrono::milliseconds reconnect{2000};
    std::chrono::milliseconds refreshCheck{1500};
    std::chrono::milliseconds tick{500};
    double frameWatchdogSeconds = 3.0; // a key frame is asked for after this long without one
    std::chrono::milliseconds clipboardPoll{1500};
    SessionSenderTimes send;
};

} // namespace ryn
