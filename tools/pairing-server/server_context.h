#pragma once

#include "tools/pairing-server/caller_names.h"
#include "tools/pairing-server/host_registry.h"
#include "tools/pairing-server/pairing_knobs.h"
#include "tools/pairing-server/peers.h"
#include "tools/pairing-server/rate_limiter.h"
#include "tools/pairing-server/refusal_tally.h"
#include "tools/pairing-server/relay_budget.h"
#include "tools/pairing-server/server_options.h"
#include "tools/pairing-server/session_pipes.h"
#include "tools/pairing-server/waiters.h"

#include <QJsonObject>

#include <deque>
#include <memory>

namespace ryn::pairing_server {

// What the handlers of the server's connections share, on the server's queue.
struct ServerContext {
    explicit ServerContext(const ServerOptions& given);

    const ServerOptions options;
    PairingKnobs knobs;
    Peers peers;
    HostRegistry registry;
    Waiters waiters;
    SessionPipes pipes;
    const CallerNames callers;
    RateLimiter calls;  // calls and waits
    RateLimiter hellos; // host registrations
    // The probe endpoint given in "ready" and tickets; empty when none is known.
    QString stun;
    std::deque<QJsonObject> reports;
    // Shared with the connections' threads.
    RefusalTally tally;
    const std::shared_ptr<RelayBudget> relay;

    // Answers {"type":"error","reason":reason} and closes the connection; the log counts it.
    void refuse(Peer& peer, const QString& reason);
};

} // namespace ryn::pairing_server
