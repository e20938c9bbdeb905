#pragma once

#include <chrono>

namespace ryn {

// The time limits of the host's pairing link.
struct PairingLinkTimes {
    // From a connection's start until the server's "ready".
    std::chrono::milliseconds connectDeadline{20000};
    // The wait before the first new attempt after a failure, doubled after each further one up to
    // the longest.
    std::chrono::milliseconds firstRetry{2000};
    std::chrono::milliseconds longestRetry{30000};
    // Each of those waits is cut by a random part of up to this share of it (a wait of 2 s falls
    // between 1 and 2 s), so that hosts that lost the server together do not come back together.
    double retryJitter = 0.5;
    std::chrono::milliseconds pingEvery{25000};
    // More than this without a message from the server, as a ping finds it, ends the connection.
    std::chrono::milliseconds silenceLimit{90000};
    // How long announceSleep holds its caller so that the notice can leave.
    std::chrono::milliseconds sleepNoticeHold{150};
    // A session pipe's join, as long as a viewer waits for its own.
    std::chrono::milliseconds joinDeadline{12000};
};

} // namespace ryn
