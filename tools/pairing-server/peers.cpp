#include "tools/pairing-server/peers.h"

#include "tools/pairing-server/rate_limiter.h"

#include <QTcpSocket>

namespace ryn::pairing_server {

template <typename Key>
void Peers::release(QHash<Key, int>& counts, const Key& key)
{
    const auto count = counts.find(key);
    if (count != counts.end() && --count.value() <= 0)
        counts.erase(count);
}

Peer* Peers::add(QTcpSocket* socket)
{
    const QByteArray key = addressKey(socket->peerAddress());
    int& count = counts_[key];
    if (count >= perAddress_) {
        if (count == 0)
            counts_.remove(key);
        return nullptr;
    }
    ++count;
    auto peer = std::make_unique<Peer>(next_++, socket, messageLimit_, closeLinger_);
    Peer* added = peer.get();
    peers_.emplace(added->id(), std::move(peer));
    return added;
}

bool Peers::countAgainstHost(Peer::Id id, const QString& hostID)
{
    const auto peer = peers_.find(id);
    if (peer == peers_.end() || hostOf_.contains(id) || hostPipes_.value(hostID) >= pipesPerHost_)
        return false;
    ++hostPipes_[hostID];
    hostOf_.insert(id, hostID);
    release(counts_, peer->second->sourceKey());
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
    if (const auto host = hostOf_.take(id); !host.isNull())
        release(hostPipes_, host);
    else
        release(counts_, peer->sourceKey());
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
