#pragma once

#include "tools/pairing-server/peer.h"

#include <QHash>
#include <QList>

#include <map>
#include <memory>

namespace ryn::pairing_server {

// The open connections of the server, with a cap on how many one address may hold. A trusted
// proxy's connection counts under the client it names, once it has named it.
class Peers {
public:
    explicit Peers(int perAddress) : perAddress_(perAddress) {}

    // The new connection, counted under its address unless `uncounted`; nothing when its address
    // holds its fill already (the socket then goes).
    Peer* add(std::unique_ptr<ClientSocket> socket, bool uncounted);
    // The peer's client is `address` from now on, and counted under it; false when that address
    // holds its fill already (the peer is then the caller's to end).
    bool moveTo(Peer& peer, const QHostAddress& address, quint16 port);
    Peer* find(Peer::Id id) const;
    // The peer leaves the table, and its address may open another connection.
    std::unique_ptr<Peer> take(Peer::Id id);
    QList<Peer*> all() const;
    qsizetype size() const { return qsizetype(peers_.size()); }

private:
    bool count(const QByteArray& key);
    void uncount(Peer::Id id);

    const int perAddress_;
    std::map<Peer::Id, std::unique_ptr<Peer>> peers_;
    QHash<QByteArray, int> counts_;
    QHash<Peer::Id, QByteArray> countedUnder_;
    Peer::Id next_ = 1;
};

} // namespace ryn::pairing_server
