#include "tools/pairing-server/peers.h"

#include "tools/pairing-server/rate_limiter.h"

namespace ryn::pairing_server {

bool Peers::count(const QByteArray& key)
{
    int& count = counts_[key];
    if (count >= perAddress_) {
        if (count == 0)
            counts_.remove(key);
        return false;
    }
    ++count;
    return true;
}

void Peers::uncount(Peer::Id id)
{
    if (!countedUnder_.contains(id))
        return;
    const QByteArray key = countedUnder_.take(id);
    const auto count = counts_.find(key);
    if (count != counts_.end() && --count.value() <= 0)
        counts_.erase(count);
}

Peer* Peers::add(std::unique_ptr<ClientSocket> socket, bool uncounted)
{
    auto peer = std::make_unique<Peer>(next_++, std::move(socket));
    if (!uncounted) {
        if (!count(peer->sourceKey()))
            return nullptr;
        countedUnder_.insert(peer->id(), peer->sourceKey());
    }
    Peer* added = peer.get();
    peers_.emplace(added->id(), std::move(peer));
    return added;
}

bool Peers::moveTo(Peer& peer, const QHostAddress& address, quint16 port)
{
    uncount(peer.id());
    peer.setSource(address, port);
    if (!count(peer.sourceKey()))
        return false;
    countedUnder_.insert(peer.id(), peer.sourceKey());
    return true;
}

Peer* Peers::find(Peer::Id id) const
{
    const auto it = peers_.find(id);
    return it == peers_.end() ? nullptr : it->second.get();
}

std::unique_ptr<Peer> Peers::take(Peer::Id id)
{
    const auto it = peers_.find(id);
    if (it == peers_.end())
        return nullptr;
    std::unique_ptr<Peer> peer = std::move(it->second);
    peers_.erase(it);
    uncount(id);
    return peer;
}

QList<Peer*> Peers::all() const
{
    QList<Peer*> list;
    for (const auto& [id, peer] : peers_)
        list << peer.get();
    return list;
}

} // namespace ryn::pairing_server
