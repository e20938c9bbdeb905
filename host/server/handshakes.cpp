/*
 * Keeps each connection's pending handshake, from the signed challenge that open builds until take
 * hands it to whoever checks the proof, and chooses which pending handshake a newcomer may
 * displace. Each entry records its peer and an ordinal taken from opened_, so a peer's oldest and
 * newest handshakes are found by comparing ordinals. placeFor ranks every counted entry by a
 * standing tuple and returns the first, worst first, that ranks no better than the newcomer;
 * oldestNotWaiting chooses among one peer's own entries.
 */
#include "host/server/handshakes.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace ryn {

namespace {

// A caller-only count skips direct peers, while relayed callers count under either choice.
bool counted(const PeerKey& peer, Handshakes::Among among)
{
    return among == Handshakes::Among::everyone || peer.caller;
}

} // namespace

std::optional<QByteArray> Handshakes::open(Raw connection, const PeerKey& peer, const HostCredentials& credentials)
{
    // Without a signing key no greeting can be signed, so nothing is stored and the connection
    // gets no challenge.
    if (!credentials.signingKey)
        return std::nullopt;
    const QByteArray challenge = StreamSecurity::randomBytes();
    crypto::X25519PrivateKey eph = crypto::X25519PrivateKey::generate();
    const QByteArray ephPub = eph.publicKey();
    auto greeting = StreamSecurity::signHostHello(challenge, credentials.tag, ephPub, *credentials.signingKey);
    if (!greeting)
        return std::nullopt;
    StreamSecurity::HostHello hello{challenge, credentials.tag, ephPub, credentials.signingKey->publicKey()};
    // insert_or_assign replaces an earlier handshake of the same connection along with its
    // ephemeral key; opened_ grows on every stored open, so each later open gets a larger ordinal.
    pending_.insert_or_assign(connection, Pending{std::move(hello), std::move(eph), peer, opened_++});
    return greeting;
}

std::optional<Handshakes::Pending> Handshakes::take(Raw connection)
{
    const auto it = pending_.find(connection);
    if (it == pending_.end())
        return std::nullopt;
    // Moved out before the erase, so the ephemeral key leaves the table with the entry and a
    // second take of the same connection finds nothing.
    Pending pending = std::move(it->second);
    pending_.erase(it);
    return pending;
}

qsizetype Handshakes::size(Among among) const
{
    return std::count_if(pending_.begin(), pending_.end(), [among](const auto& entry) { return counted(entry.second.peer, among); });
}

std::optional<PeerKey> Handshakes::peerOf(Raw connection) const
{
    const auto it = pending_.find(connection);
    return it == pending_.end() ? std::nullopt : std::optional<PeerKey>(it->second.peer);
}

qsizetype Handshakes::heldBy(const QString& peer) const
{
    return std::count_if(pending_.begin(), pending_.end(), [&peer](const auto& entry) { return entry.second.peer.text == peer; });
}

std::optional<Handshakes::Raw> Handshakes::placeFor(const QString& peer, Among among, const Standings& standings) const
{
    // How badly a peer's handshake stands: the larger, the sooner its place is taken. Whether it
    // is neither a known peer's newest nor in its lane, its networks' wrong codes, the handshakes
    // its peer holds.
    using Standing = std::tuple<bool, int, qsizetype>;
    struct Peer {
        int wrongCodes = 0;
        bool known = false;
        qsizetype held = 0;
        quint64 newest = 0;
    };
    std::unordered_map<QString, Peer> peers;
    // First pass gathers, once per peer, its wrong codes and whether it is known, how many
    // handshakes it holds and its newest ordinal.
    for (const auto& [connection, pending] : pending_) {
        auto [entry, added] = peers.try_emplace(pending.peer.text);
        if (added) {
            entry->second.wrongCodes = standings.wrongCodes(pending.peer.text);
            entry->second.known = standings.known(pending.peer.text);
        }
        ++entry->second.held;
        entry->second.newest = std::max(entry->second.newest, pending.opened);
    }
    // The newcomer stands as unknown unless known, and its held count includes the handshake it
    // would open.
    const Standing newcomer{!standings.known(peer), standings.wrongCodes(peer), heldBy(peer) + 1};
    struct Place {
        Standing standing;
        bool waits;
        quint64 opened;
        Raw connection;
    };
    std::vector<Place> places;
    for (const auto& [connection, pending] : pending_) {
        if (!counted(pending.peer, among))
            continue;
        const Peer& holder = peers.at(pending.peer.text);
        const bool waits = standings.proofWaits(connection);
        // A handshake is kept only for a known peer, and only when it is that peer's newest or its
        // proof waits.
        const bool kept = holder.known && (pending.opened == holder.newest || waits);
        places.push_back({{!kept, holder.wrongCodes, holder.held}, waits, pending.opened, connection});
    }
    // Sorted worst first: larger standing first, then handshakes without a waiting proof before
    // those with one, then the oldest first; for example (true,3,2) sorts ahead of (false,0,1).
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        return std::tie(b.standing, a.waits, a.opened) < std::tie(a.standing, b.waits, b.opened);
    });
    const auto taken = std::find_if(places.begin(), places.end(), [&newcomer](const Place& place) {
        // Tuples compare element by element, so an unknown newcomer (true,…) never takes a kept
        // place (false,…); a waiting proof yields only to a strictly better newcomer, the others
        // also on a tie.
        return place.waits ? place.standing > newcomer : place.standing >= newcomer;
    });
    return taken == places.end() ? std::nullopt : std::optional<Raw>(taken->connection);
}

std::optional<Handshakes::Raw> Handshakes::oldestNotWaiting(const QString& peer, const std::function<bool(Raw)>& proofWaits) const
{
    std::optional<Raw> oldest;
    quint64 opened = 0;
    for (const auto& [connection, pending] : pending_) {
        // Ordinals are distinct, so no two matches tie; the first match seeds oldest before opened
        // is compared.
        if (pending.peer.text == peer && !proofWaits(connection) && (!oldest || pending.opened < opened)) {
            oldest = connection;
            opened = pending.opened;
        }
    }
    return oldest;
}

} // namespace ryn
