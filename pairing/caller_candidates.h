#pragma once

#include "platform/net/interfaces.h"

#include <QHostAddress>
#include <QList>
#include <QStringList>

#include <optional>

namespace ryn {

// The candidates a call's offer names for its caller, as the host punches them. Whoever knows
// this machine's ID may call and name any text, so a candidate counts only where another machine
// could answer for the caller: never this machine (loopback, the unspecified address, one of its
// own addresses), never a whole network (multicast, broadcast, a network's broadcast address),
// never an address that means something on one link only (link-local). What is left goes on to
// P2P::punchTargets.
class CallerCandidates {
public:
    enum class Refusal { loopback, unspecified, linkLocal, multicast, broadcast, own };

    // This machine as the rules see it.
    struct Machine {
        QList<QHostAddress> addresses;  // of every interface
        QList<QHostAddress> broadcasts; // its IPv4 networks' broadcast addresses

        static Machine from(const QList<net::InterfaceEntry>& entries);
    };

    struct Rules {
        // Tests with the caller on this very machine punch its loopback candidates.
        bool loopbackCallers = false;
    };

    // Why `address` can be no caller, or nothing when it can. An IPv4 address in its IPv4-mapped
    // IPv6 form counts as that IPv4 address.
    static std::optional<Refusal> refusal(const QHostAddress& address, const Machine& machine, const Rules& rules);
    // The candidates to punch, in their order; each one refused is logged with why.
    static QStringList punchable(const QStringList& candidates, const Machine& machine, const Rules& rules);
};

} // namespace ryn
