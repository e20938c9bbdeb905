#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>

namespace ryn {

// The wrong codes of each network that peers guessed from, by which the proofs waiting their turn
// and the places at the door are ordered: a peer stands by the wrong codes of its networks
// together, so a guesser that takes a fresh address in its network, or fresh networks in its
// provider's, goes behind a stranger from elsewhere from its first try. Lock-outs stay per peer.
// A network's count is forgotten `forgetAfter` after its last wrong code. Pure: the time comes in
// as `now`.
class NetworkHistory {
public:
    explicit NetworkHistory(std::chrono::seconds forgetAfter) : forgetAfter_(forgetAfter) {}

    // The networks a peer (`PeerKey` text) counts in, widest first. An address: its /16 and /24
    // (an IPv6 /64 key: its /32 and /48). A relayed caller's name: the pairing server names a
    // caller by its networks and its address, widest first, joined by dots, so the name cut
    // before its last dot, and before the dot ahead of it. Anything else is its own network.
    static QStringList networksOf(const QString& peer);

    void recordWrongCode(const QString& peer, const QDateTime& now);
    // The wrong codes of the peer's networks together.
    int wrongCodes(const QString& peer, const QDateTime& now) const;

private:
    struct Count {
        int wrongCodes = 0;
        QDateTime last;
    };

    const std::chrono::seconds forgetAfter_;
    QHash<QString, Count> networks_;
};

} // namespace ryn
