#include "host/server/handshakes.h"

#include <algorithm>

namespace ryn {

namespace {

bool counted(const PeerKey& peer, Handshakes::Among among)
{
    return among == Handshakes::Among::everyone || peer.caller;
}

} // namespace

std::optional<QByteArray> Handshakes::open(Raw connection, const PeerKey& peer, const HostCredentials& credentials)
{
    if (!credentials.signingKey)
        return std::nullopt;
    const QByteArray challenge = StreamSecurity::randomBytes();
    crypto::X25519PrivateKey eph = crypto::X25519PrivateKey::generate();
    const QByteArray ephPub = eph.publicKey();
    auto greeting = StreamSecurity::signHostHello(challenge, credentials.tag, ephPub, *credentials.signingKey);
    if (!greeting)
        return std::nullopt;
    StreamSecurity::HostHello hello{challenge, credentials.tag, ephPub, credentials.signingKey->publicKey()};
    pending_.insert_or_assign(connection, Pending{std::move(hello), std::move(eph), peer, opened_++});
    return greeting;
}

std::optional<Handshakes::Pending> Handshakes::take(Raw connection)
{
    const auto it = pending_.find(connection);
    if (it == pending_.end())
        return std::nullopt;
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

std::optional<Handshakes::Raw> Handshakes::oldestOfLargestHolder(Among among) const
{
    std::unordered_map<QString, qsizetype> held;
    for (const auto& [connection, pending] : pending_)
        ++held[pending.peer.text];
    std::optional<Raw> oldest;
    qsizetype most = 0;
    quint64 openedAt = 0;
    for (const auto& [connection, pending] : pending_) {
        if (!counted(pending.peer, among))
            continue;
        const qsizetype count = held[pending.peer.text];
        if (count > most || (count == most && pending.opened < openedAt)) {
            oldest = connection;
            most = count;
            openedAt = pending.opened;
        }
    }
    return oldest;
}

} // namespace ryn
