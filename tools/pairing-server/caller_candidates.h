#pragma once

#include <QByteArray>
#include <QStringList>

namespace ryn::pairing_server {

// The caller's punch candidates that an offer hands the host, each read as P2P::candidateEndpoint
// reads it: those at the address the call came from as the server saw it (its addressKey, so an
// IPv6 caller's /64), and the caller's private ones (10/8, 172.16/12, 192.168/16, also carried in
// IPv6, and IPv6 unique-local) only when the host registered from that same public address,
// behind the same router. A loopback address is no such address: behind a
// reverse proxy on this machine every client has it. Any other text a caller names would have the
// host send to an address of the caller's choosing.
QStringList forwardedCandidates(const QStringList& candidates, const QByteArray& callerKey, const QByteArray& hostKey);

} // namespace ryn::pairing_server
