#pragma once

#include "pairing/call_offer.h"
#include "pairing/pairing_socket.h"

#include <QString>
#include <QStringList>

namespace ryn {

// The host's direct UDP path to its callers, beside the relayed pipe: this machine's candidates,
// learnt from the pairing server's probe endpoint once registered, and a punch towards each caller
// at the time its offer names. The pairing link asks it at these three points, on the link's
// queue. This build relays every session: the path has no candidates and punches nothing.
class HostDirectPath {
public:
    // This machine's candidates, "address:port", for the hello; empty while none are known.
    QStringList candidates() const { return {}; }
    // The server registered this machine on `control` and named its probe endpoint.
    void registered(const QString& /*stun*/, const PairingSocket::Ptr& /*control*/) {}
    // A caller to punch towards, when its offer gives candidates and a time.
    void offered(const CallOffer& /*offer*/) {}
};

} // namespace ryn
