#pragma once

#include "tools/pairing-server/challenge.h"
#include "tools/pairing-server/host_registry.h"
#include "tools/pairing-server/peer.h"

#include <QHash>
#include <QJsonObject>

namespace ryn::pairing_server {

struct ServerContext;

// Hosts' control connections: the hello, the challenge and its answer, the registration under a
// machine ID ("ready", once its binding is on disk), then pings, candidate updates, sleep notices and quality reports. A host
// that says nothing for the silence limit is closed; a newer registration of an ID closes the
// older connection; the waiters of an ID hear "host_online" when it registers.
//
// A registered host's pings, the most of what ten thousand idle hosts say, are answered by its
// connection on its I/O thread and never come here: each would cost this thread a wake-up. Its
// silence is found instead by a sweep, which reads when each connection last heard its host, and
// also notes the binding's key as seen then.

class HostControl {
public:
    explicit HostControl(ServerContext& context) : context_(context) {}

    void hello(Peer& peer, const QJsonObject& hello);
    void message(Peer& peer, const QJsonObject& message);
    void gone(const Peer& peer);
    // Closes the registered hosts that said nothing for the silence limit; run every quarter of it,
    // so that a silent host goes within 1.25 times the limit.
    void checkSilence();

    // Open control connections registered under `id`.
    int connectionsOf(const QString& id) const;

private:
    struct Session {
        QByteArray publicKey;
        QString claimedID;
        HostContact contact;
        Challenge challenge;
        QString id; // once registered
        bool storing = false; // its binding is on its way to disk, and it waits for "ready"
    };

    void answer(Peer& peer, Session& session, const QString& signature);
    void registered(Peer& peer, Session& session);
    void operation(Peer& peer, Session& session, const QJsonObject& message);
    // Until it is registered, the host's own timer.
    void keepAlive(Peer& peer);
    void closeSilent(Peer& peer);

    ServerContext& context_;
    QHash<Peer::Id, Session> sessions_;
};

} // namespace ryn::pairing_server
