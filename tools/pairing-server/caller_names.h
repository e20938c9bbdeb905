#pragma once

#include <QByteArray>
#include <QString>

namespace ryn::pairing_server {

// The "from" an offer gives the host: a name for the caller's address key (addressKey: an IPv6
// caller's /64, any other caller's address), the same for every call from there while the server
// runs, that no caller can choose or claim. Hosts share out their handshakes and lock out code
// guessers by it. A keyed hash, so the name does not tell the address.
class CallerNames {
public:
    CallerNames();
    QString nameOf(const QByteArray& addressKey) const;

private:
    const QByteArray key_;
};

} // namespace ryn::pairing_server
