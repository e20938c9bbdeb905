#pragma once

#include "tools/pairing-server/peer.h"

#include <QHash>
#include <QList>

#include <map>
#include <memory>

namespace ryn::pairing_server {

// The open connections of the server, with a cap on how many one address may hold, and on how
// many session pipes one registered host may hold: those count against the host's ID rather than
// its address, so that a host's own pipes never use up the connections its address may open. A
// trusted proxy's connection counts under the client it names, once it has named it.
class Peers {
public:
    Peers(int perAddress, int pipesPerHost) : perAddress_(perAddress), pipesPerHost_(pipesPerHost) {}

    // The new connection, counted under its address unless `uncounted`; nothing when its address
    // holds its fill already (the socket then goes).
    Peer* add(std::unique_ptr<ClientSocket> socket, bool uncounted);
    // The peer's client is `address` from now on, and counted under it; false when that address
    // holds its fill already (the peer is then the caller's to end).
    bool moveTo(Peer& peer, const QHostAddress& address, quint16 port);
    // The peer, a pipe of the registered host `hostID`, counts against that host from now on
    // rather than against its address; false when the host holds its fill of pipes already.
    bool countAgainstHost(Peer::Id id, const QString& hostID);
    Peer* find(Peer::Id id) const;
    // The peer leaves the table, and its address (or host) may open another connection.
    std::unique_ptr<Peer> take(Peer::Id id);
    QList<Peer*> all() const;
    qsizetype size() const { return qsizetype(peers_.size()); }

private:
    // One more under `key`; false when it holds `cap` already.
    template <typename Key>
    static bool count(QHash<Key, int>& counts, const Key& key, int cap);
    // Takes one off a count, and the count away at zero.
    template <typename Key>
    static void release(QHash<Key, int>& counts, const Key& key);
    // Counts the peer under its source address; false when that holds its fill already.
    bool countUnderSource(const Peer& peer);
    // The peer's address no longer counts it.
    void uncount(Peer::Id id);

    const int perAddress_;
    const int pipesPerHost_;
    std::map<Peer::Id, std::unique_ptr<Peer>> peers_;
    QHash<QByteArray, int> counts_;
    QHash<Peer::Id, QByteArray> countedUnder_;
    QHash<QString, int> hostPipes_;
    QHash<Peer::Id, QString> hostOf_;
    Peer::Id next_ = 1;
};

} // namespace ryn::pairing_server
