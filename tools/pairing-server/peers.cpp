/*
 * Keeps the open peers, owned through unique_ptr and keyed by ids that only increase, with two
 * capped counts: connections per source key and pipes per host ID. A peer counts under at most one
 * of them at a time. countAgainstHost moves it from its address to its host, moveTo moves it to a
 * new address, and take releases whichever count it holds.
 */
#include "tools/pairing-server/peers.h"

namespace ryn::pairing_server {

template <typename Key>
bool Peers::count(QHash<Key, int>& counts, const Key& key, int cap)
{
    // operator[] inserts a zero for a new key; with a cap of zero or less that zero is removed, so
    // refusals leave no empty entries.
    int& count = counts[key];
    if (count >= cap) {
        if (count == 0)
            counts.remove(key);
        return false;
    }
    ++count;
    return true;
}

template <typename Key>
void Peers::release(QHash<Key, int>& counts, const Key& key)
{
    const auto count = counts.find(key);
    if (count != counts.end() && --count.value() <= 0)
        counts.erase(count);
}

bool Peers::countUnderSource(const Peer& peer)
{
    if (!count(counts_, peer.sourceKey(), perAddress_))
        return false;
    countedUnder_.insert(peer.id(), peer.sourceKey());
    return true;
}

void Peers::uncount(Peer::Id id)
{
    if (const auto key = countedUnder_.find(id); key != countedUnder_.end()) {
        release(counts_, key.value());
        countedUnder_.erase(key);
    }
}

Peer* Peers::add(std::unique_ptr<ClientSocket> socket, bool uncounted)
{
    // The id is used up even when the add is refused, so ids are never reused.
    auto peer = std::make_unique<Peer>(next_++, std::move(socket));
    if (!uncounted && !countUnderSource(*peer))
        return nullptr;
    Peer* added = peer.get();
    peers_.emplace(added->id(), std::move(peer));
    return added;
}

bool Peers::moveTo(Peer& peer, const QHostAddress& address, quint16 port)
{
    uncount(peer.id());
    peer.setSource(address, port);
    return countUnderSource(peer);
}

bool Peers::countAgainstHost(Peer::Id id, const QString& hostID)
{
    // Refused for unknown peers and for one already counted against a host, so one pipe never
    // takes two host slots.
    if (!peers_.contains(id) || hostOf_.contains(id) || !count(hostPipes_, hostID, pipesPerHost_))
        return false;
    hostOf_.insert(id, hostID);
    uncount(id);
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
    if (const auto host = hostOf_.take(id); !host.isNull())
        release(hostPipes_, host);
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
