#pragma once

#include "tools/pairing-server/peer.h"

#include <QHash>
#include <QList>

#include <map>
#include <memory>

namespace ryn::pairing_server {

// The open connections of the server, with a cap on how many one address may hold.
class Peers {
public:
    explicit Peers(int perAddress) : perAddress_(perAddress) {}

    // The new connection; nothing when its address holds its fill already (the socket is then
    // the caller's to end).
    Peer* add(QWebSocket* socket);
    Peer* find(Peer::Id id) const;
    // The peer leaves the table, and its address may open another connection.
    std::unique_ptr<Peer> take(Peer::Id id);
    QList<Peer*> all() const;
    qsizetype size() const { return qsizetype(peers_.size()); }

private:
    const int perAddress_;
    std::map<Peer::Id, std::unique_ptr<Peer>> peers_;
    QHash<QByteArray, int> counts_;
    Peer::Id next_ = 1;
};

} // namespace ryn::pairing_server
