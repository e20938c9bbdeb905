#pragma once

#include "tools/pairing-server/peer.h"

#include <QHash>
#include <QList>

#include <map>
#include <memory>

namespace ryn::pairing_server {

// The open connections of the server, with a cap on how many one address may hold, and on how
// many session pipes one registered host may hold: those count against the host's ID rather than
// its address, so that a host's own pipes never use up the connections its address may open.
class Peers {
public:
    Peers(int perAddress, int pipesPerHost, qint64 messageLimit, std::chrono::milliseconds closeLinger)
        : perAddress_(perAddress), pipesPerHost_(pipesPerHost), messageLimit_(messageLimit), closeLinger_(closeLinger)
    {
    }

    // The new connection; nothing when its address holds its fill already (the socket is then
    // the caller's to end).
    Peer* add(QTcpSocket* socket);
    // The peer, a pipe of the registered host `hostID`, counts against that host from now on
    // rather than against its address; false when the host holds its fill of pipes already.
    bool countAgainstHost(Peer::Id id, const QString& hostID);
    Peer* find(Peer::Id id) const;
    // The peer leaves the table, and its address may open another connection.
    std::unique_ptr<Peer> take(Peer::Id id);
    QList<Peer*> all() const;
    qsizetype size() const { return qsizetype(peers_.size()); }

private:
    // Takes one off a count, and the count away at zero.
    template <typename Key>
    static void release(QHash<Key, int>& counts, const Key& key);

    const int perAddress_;
    const int pipesPerHost_;
    const qint64 messageLimit_;
    const std::chrono::milliseconds closeLinger_;
    std::map<Peer::Id, std::unique_ptr<Peer>> peers_;
    QHash<QByteArray, int> counts_;
    QHash<QString, int> hostPipes_;
    QHash<Peer::Id, QString> hostOf_;
    Peer::Id next_ = 1;
};

} // namespace ryn::pairing_server
