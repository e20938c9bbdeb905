#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

namespace ryn::pairing_server {

// The "from" an offer gives the host: a name for the caller's address key (addressKey: an IPv6
// caller's /64, any other caller's address), the same for every call from there while the server
// runs, that no caller can choose or claim. Hosts share out their handshakes and lock out code
// guessers by it. Ahead of it, joined by dots, names of the networks the address lies in, widest
// first (`net::networksOf`: an IPv4 /16 and /24, an IPv6 /32 and /48), so that a host orders the
// proofs of fresh addresses by what their networks did: "viewer-3fa2c1.9b0e44.a1b2c3d4e5f6". Keyed
// hashes, so the name does not tell the address.
class CallerNames {
public:
    CallerNames();
    QString nameOf(const QHostAddress& address) const;

private:
    const QByteArray key_;
};

} // namespace ryn::pairing_server
