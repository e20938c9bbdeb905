#pragma once

#include "pairing/server_message.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace ryn {

// A viewer's call as the pairing server offers it to the host: the session whose pipe to join,
// who calls, where and when to punch towards the caller, and the relay's bit-rate ceiling.
struct CallOffer {
    QString session;
    // What takes the host's side of the session's pipe, told only to this host; empty when the
    // server gave none.
    QString joinKey;
    QString from;          // the caller's identity text; empty when the server named none
    QStringList peerCands; // the caller's candidates, "address:port"
    std::optional<QDateTime> punchAt;
    qint64 maxKbps = 0; // whole kbit/s as the server gave them; 0 when it gave none

    // Nothing without a string "session".
    static std::optional<CallOffer> read(const ServerMessage& message);

    // The address the caller called from, as a person can check it: that of its first candidate
    // whose address is public (P2P::isPublicAddress, so an IPv4 address carried in IPv6 counts as
    // that IPv4 address, as it is keyed). The server forwards those only at the address the call
    // came from; the others are the caller's word. Nothing without such a candidate.
    std::optional<QString> callerAddress() const;

    // The ceiling for a relayed session, bit/s: none (0) below 1 kbit/s, and the largest rate a
    // qint64 holds when the server's figure would overflow it.
    qint64 ceiling() const;
};

} // namespace ryn
