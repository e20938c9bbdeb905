#pragma once

#include "bench/pairing/host_fleet.h"
#include "bench/pairing/load_loop.h"

#include <QStringList>

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <vector>

namespace ryn::bench {

// Calls hosts of the fleet all at once, each call from a caller address of its own, as the app's
// viewer calls: a ticket for the host's ID, then the viewer's side of the session's pipe, while
// the called host joins its own side. A call is through once both sides are joined.
struct CallBurst {
    // Per call that went through within `patience`: milliseconds from the burst's start until
    // both sides were joined.
    static std::vector<double> run(LoadLoop& loop, HostFleet& fleet, const boost::asio::ip::tcp::endpoint& server,
                                   const QStringList& ids, std::chrono::milliseconds patience);
};

} // namespace ryn::bench
