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
    Peers(int perAddress, qint64 messageLimit, std::chrono::milliseconds closeLinger)
        : perAddress_(perAddress), messageLimit_(messageLimit), closeLinger_(closeLinger)
    {
    }

    // The new connection; nothing when its address holds its fill already (the socket is then
    // the caller's to end).
    Peer* add(QTcpSocket* socket);
    Peer* find(Peer::Id id) const;
    // The peer leaves the table, and its address may open another connection.
    std::unique_ptr<Peer> take(Peer::Id id);
    QList<Peer*> all() const;
    qsizetype size() const { return qsizetype(peers_.size()); }

private:
    const int perAddress_;
    const qint64 messageLimit_;
    const std::chrono::milliseconds closeLinger_;
    std::map<Peer::Id, std::unique_ptr<Peer>> peers_;
    QHash<QByteArray, int> counts_;
    Peer::Id next_ = 1;
};

} // namespace ryn::pairing_server
