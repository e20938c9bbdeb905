#pragma once

#include "tools/pairing-server/peer.h"

#include <QHash>
#include <QList>
#include <QString>

namespace ryn::pairing_server {

// The viewers waiting for a host to come online, by the host's ID.
class Waiters {
public:
    void add(Peer::Id waiter, const QString& target);
    void remove(Peer::Id waiter);
    int count(const QString& target) const { return int(byTarget_.value(target).size()); }
    // The waiters of `target`, who wait no more.
    QList<Peer::Id> take(const QString& target);

private:
    QHash<QString, QList<Peer::Id>> byTarget_;
    QHash<Peer::Id, QString> targetOf_;
};

} // namespace ryn::pairing_server
