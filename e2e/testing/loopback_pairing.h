#pragma once

#include "tools/pairing-server/pairing_server.h"

#include <QString>

#include <memory>

namespace ryn::test {

// A pairing server on loopback for the `ryn` programs a test runs, logging to `logFile`. Calls
// stay on loopback: its tickets name no LAN address of this machine and no punch. Null when it
// did not start.
inline std::unique_ptr<pairing_server::PairingServer> loopbackPairing(const QString& logFile)
{
    pairing_server::ServerOptions options;
    options.plain << pairing_server::ListenAddress{QHostAddress::LocalHost, 0};
    options.probePort = 0;
    options.logFile = logFile;
    auto pairing = std::make_unique<pairing_server::PairingServer>(options);
    if (pairing->start())
        return nullptr;
    pairing_server::PairingKnobs knobs;
    knobs.ticketsWithoutLan = true;
    knobs.ticketsWithoutPunchAt = true;
    pairing->setKnobs(knobs);
    return pairing;
}

} // namespace ryn::test
